-- Every error of one log, on any machine, in the last hour:
--   psql -d rvqlog -v log=Backup -f errors-last-hour.sql
-- An error record lies in the main file and in the error file; the error
-- channel counts it once.
SELECT host, (logged_at AT TIME ZONE 'UTC') + utc_offset * interval '1 second' AS local_time, text
FROM rvqlog_record
WHERE name = :'log' AND channel = 'error'
  AND logged_at >= now() - interval '1 hour'
ORDER BY logged_at, host, file_id, file_offset;
