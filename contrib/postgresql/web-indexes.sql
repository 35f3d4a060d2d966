-- The indexes of the fleet page (rvqlog-web), beside those of schema.sql.
-- Load after schema.sql, as the store's owner:
--
--   psql -d rvqlog -f web-indexes.sql
--
-- Each partition gets its own copy; all are partial, over the main and
-- debug channels that rvqlog_entry shows.

-- The newest records first, a page at a time by key (time, file,
-- offset); the chart and the machine table in a time range read type,
-- host and name from the index alone.
CREATE INDEX IF NOT EXISTS rvqlog_record_entry_by_time
    ON rvqlog_record (logged_at, file_id, file_offset) INCLUDE (type, host, name)
    WHERE channel IN ('main', 'debug');

-- The records around one in its file.
CREATE INDEX IF NOT EXISTS rvqlog_record_entry_by_file
    ON rvqlog_record (file_id, file_offset)
    WHERE channel IN ('main', 'debug');
