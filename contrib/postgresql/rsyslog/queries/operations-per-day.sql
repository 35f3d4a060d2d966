-- Operation records per machine and day:
--   psql -d rvqlog -f operations-per-day.sql
-- An operation record lies in the main file and in the operator file; the
-- operator channel counts it once.
SELECT host, logged_at::date AS day, count(*) AS operations
FROM rvqlog_record
WHERE type = 'operation' AND channel = 'operator'
GROUP BY host, day
ORDER BY host, day;
