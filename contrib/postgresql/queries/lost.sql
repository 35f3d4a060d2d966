-- What the shippers could not read: a file removed (by retention or by
-- hand) before its end was shipped.
--   psql -d rvqlog -f lost.sql
SELECT host, name, channel, path, from_byte, bytes, noticed_at
FROM rvqlog_lost
ORDER BY noticed_at, host;
