-- What the fleet page (rvqlog-web) adds to the store of schema.sql: its
-- indexes and the records counted per hour and per quarter of an hour. Load after schema.sql, as
-- the store's owner:
--
--   psql -d rvqlog -f web.sql
--
-- Each partition gets its own copy of the indexes; all are partial, over
-- the main and debug channels that rvqlog_entry shows.

-- The newest records first, a page at a time by key (time, file,
-- offset), and the ends of a counted range.
CREATE INDEX IF NOT EXISTS rvqlog_record_entry_by_time
    ON rvqlog_record (logged_at, file_id, file_offset) INCLUDE (type, host, name)
    WHERE channel IN ('main', 'debug');

-- The records around one in its file.
CREATE INDEX IF NOT EXISTS rvqlog_record_entry_by_file
    ON rvqlog_record (file_id, file_offset)
    WHERE channel IN ('main', 'debug');

-- The records of rvqlog_entry counted per hour and per quarter of an
-- hour (from 00:00 UTC), machine, log and type: the chart and the machine
-- table of a day or a week add up these instead of counting every record.
-- Kept by the trigger below, once per statement that stores records.
CREATE TABLE IF NOT EXISTS rvqlog_web_hour (
    span_start timestamptz NOT NULL,
    host       text NOT NULL,
    name       text NOT NULL,
    type       text NOT NULL,
    n          bigint NOT NULL,
    PRIMARY KEY (span_start, host, name, type)
);
CREATE TABLE IF NOT EXISTS rvqlog_web_quarter (LIKE rvqlog_web_hour INCLUDING ALL);

CREATE OR REPLACE FUNCTION rvqlog_web_count() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
    -- Shippers store one machine each, so two of them never wait for
    -- each other's rows here.
    INSERT INTO rvqlog_web_quarter AS q (span_start, host, name, type, n)
    SELECT date_bin('15 minutes', logged_at, 'epoch'::timestamptz), host, name, type, count(*)
    FROM stored WHERE channel IN ('main', 'debug')
    GROUP BY 1, 2, 3, 4
    ON CONFLICT (span_start, host, name, type) DO UPDATE SET n = q.n + excluded.n;
    INSERT INTO rvqlog_web_hour AS h (span_start, host, name, type, n)
    SELECT date_bin('1 hour', logged_at, 'epoch'::timestamptz), host, name, type, count(*)
    FROM stored WHERE channel IN ('main', 'debug')
    GROUP BY 1, 2, 3, 4
    ON CONFLICT (span_start, host, name, type) DO UPDATE SET n = h.n + excluded.n;
    RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS rvqlog_web_count ON rvqlog_record;
CREATE TRIGGER rvqlog_web_count AFTER INSERT ON rvqlog_record
    REFERENCING NEW TABLE AS stored FOR EACH STATEMENT EXECUTE FUNCTION rvqlog_web_count();

-- The counts of records that are gone with their partitions. Run it after
-- rvqlog_retain() (cron: psql -d rvqlog -c 'SELECT rvqlog_retain(30),
-- rvqlog_web_forget()'). Returns the number of rows removed.
CREATE OR REPLACE FUNCTION rvqlog_web_forget() RETURNS bigint
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
DECLARE
    oldest date;
    removed bigint;
BEGIN
    SELECT min(to_date(substr(c.relname, 15), 'YYYYMMDD')) INTO oldest
    FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
    WHERE i.inhparent = 'rvqlog_record'::regclass AND c.relname ~ '^rvqlog_record_\d{8}$';
    DELETE FROM rvqlog_web_quarter WHERE oldest IS NULL OR span_start < oldest::timestamp AT TIME ZONE 'UTC';
    GET DIAGNOSTICS removed = ROW_COUNT;
    DELETE FROM rvqlog_web_hour WHERE oldest IS NULL OR span_start < oldest::timestamp AT TIME ZONE 'UTC';
    RETURN removed;
END
$$;

-- Counts of records already stored (loading this file into a store that
-- has some), once.
INSERT INTO rvqlog_web_quarter (span_start, host, name, type, n)
SELECT date_bin('15 minutes', logged_at, 'epoch'::timestamptz), host, name, type, count(*)
FROM rvqlog_entry
WHERE NOT EXISTS (SELECT 1 FROM rvqlog_web_quarter)
GROUP BY 1, 2, 3, 4;
INSERT INTO rvqlog_web_hour (span_start, host, name, type, n)
SELECT date_bin('1 hour', span_start, 'epoch'::timestamptz), host, name, type, sum(n)
FROM rvqlog_web_quarter
WHERE NOT EXISTS (SELECT 1 FROM rvqlog_web_hour)
GROUP BY 1, 2, 3, 4;

REVOKE ALL ON FUNCTION rvqlog_web_forget() FROM PUBLIC;
GRANT SELECT ON rvqlog_web_hour, rvqlog_web_quarter TO rvqlog_reader;
