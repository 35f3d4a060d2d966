-- Every record of every machine between two moments, oldest first:
--   psql -d rvqlog -v from='2024-03-05 09:00+01' -v to='2024-03-05 10:00+01' -f time-range.sql
-- Times with an offset are moments; local_time is the record's own time
-- stamp as its machine wrote it.
SELECT host, name, local_time, type, text
FROM rvqlog_entry
WHERE logged_at >= :'from' AND logged_at < :'to'
ORDER BY logged_at, host, file_id, file_offset;
