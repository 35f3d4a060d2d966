-- The last 20 records of one machine's log, newest first:
--   psql -d rvqlog -v host=alpha -v log=Main -f last-records.sql
SELECT local_time, type, text
FROM rvqlog_entry
WHERE host = :'host' AND name = :'log'
ORDER BY logged_at DESC, file_id DESC, file_offset DESC
LIMIT 20;
