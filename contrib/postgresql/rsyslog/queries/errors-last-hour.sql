-- Every error of one log, on any machine, in the last hour:
--   psql -d rvqlog -v log=Backup -f errors-last-hour.sql
-- An error record lies in the main file and in the error file; the error
-- channel counts it once. Time stamps are the agents' local time: set the
-- session's time zone to theirs (PGTZ, or SET TIME ZONE).
SELECT host, logged_at, text
FROM rvqlog_record
WHERE name = :'log' AND type = 'error' AND channel = 'error'
  AND logged_at >= localtimestamp - interval '1 hour'
ORDER BY logged_at, host, id;
