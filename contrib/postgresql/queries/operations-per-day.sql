-- Operation records per machine and day, the day as the machine saw it:
--   psql -d rvqlog -f operations-per-day.sql
-- An operation record lies in the main file and in the operator file; the
-- operator channel counts it once.
SELECT host, ((logged_at AT TIME ZONE 'UTC') + utc_offset * interval '1 second')::date AS day,
       count(*) AS operations
FROM rvqlog_record
WHERE channel = 'operator'
GROUP BY host, day
ORDER BY host, day;
