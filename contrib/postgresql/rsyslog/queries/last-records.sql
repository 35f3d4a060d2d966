-- The last 20 records of one machine, newest first, as its main and debug
-- files hold them:
--   psql -d rvqlog -v host=alpha -f last-records.sql
SELECT logged_at, name, type, text
FROM rvqlog_record
WHERE host = :'host' AND channel IN ('main', 'debug')
ORDER BY logged_at DESC, id DESC
LIMIT 20;
