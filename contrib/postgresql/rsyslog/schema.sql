-- The store of RVQLog records that contrib/rsyslog/collector-pgsql.conf
-- fills: one row per record and channel, each record once.
--
--   psql -d rvqlog -f schema.sql
--
-- The collector calls rvqlog_store() once per record it receives. The
-- agents may send a record twice (imfile reads a file renamed at an
-- archive step again from its start); rvqlog_store() gives each record a
-- key that is the same both times and ignores the second one.

-- rvqlog_store() keeps the search path it is made with. pg_temp goes last
-- in it: otherwise a caller's temporary table named rvqlog_record would be
-- found first by a function that runs with its owner's rights.
SELECT set_config('search_path', format('%I, pg_temp', current_schema()), false);

CREATE TABLE IF NOT EXISTS rvqlog_record (
    id          bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    -- the machine, as the agent names itself
    host        text NOT NULL,
    -- the log name, and main, debug, error or operator
    name        text NOT NULL,
    channel     text NOT NULL,
    -- plain, debug, error, operation, key or common
    type        text NOT NULL,
    -- the record's own time stamp: the agent's local time, to the
    -- millisecond; NULL only for a line that does not begin with one
    logged_at   timestamp(3),
    -- the file on the agent the record was read from, and where in it
    -- the record begins (after an archive step, the same record may come
    -- from the archive's name)
    file        text NOT NULL,
    file_offset bigint,
    -- the caller's text, line breaks included, without the time stamp and
    -- the type mark
    text        text NOT NULL,
    -- SHA-256 of the whole record as written, the last part of the key
    record_hash bytea NOT NULL,
    received_at timestamptz NOT NULL DEFAULT now(),
    -- The same record sent twice has the same key. Two records that are
    -- alike to the millisecond still differ in where they begin in the
    -- file, so neither is lost.
    CONSTRAINT rvqlog_record_once UNIQUE NULLS NOT DISTINCT
        (host, name, channel, logged_at, file_offset, record_hash)
);

-- The usual questions: a time range, one machine's log, one type.
CREATE INDEX IF NOT EXISTS rvqlog_record_by_time ON rvqlog_record (logged_at);
CREATE INDEX IF NOT EXISTS rvqlog_record_by_host_name ON rvqlog_record (host, name, logged_at);
CREATE INDEX IF NOT EXISTS rvqlog_record_by_type ON rvqlog_record (type, logged_at);

-- rvqlog_stamp('2024-03-05 09:05:03:007   text') -> 2024-03-05 09:05:03.007,
-- NULL when the line does not begin with a valid time stamp.
CREATE OR REPLACE FUNCTION rvqlog_stamp(record text) RETURNS timestamp(3)
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    IF record !~ '^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3} ' THEN
        RETURN NULL;
    END IF;
    RETURN make_timestamp(substr(record, 1, 4)::int, substr(record, 6, 2)::int,
                          substr(record, 9, 2)::int, substr(record, 12, 2)::int,
                          substr(record, 15, 2)::int,
                          (substr(record, 18, 2) || '.' || substr(record, 21, 3))::float8);
EXCEPTION WHEN datetime_field_overflow OR invalid_datetime_format THEN
    -- 2024-02-30 and the like: keep the record, without a time
    RETURN NULL;
END
$$;

-- rvqlog_store(host, name, channel, type, file, offset, record) stores one
-- record as the agent sent it (record without its final CR LF) unless the
-- store holds it already. Never fails on odd input: a statement that fails
-- would stop the collector's queue for good.
--
-- It runs with its owner's rights, so that the collector's role needs
-- EXECUTE on it and nothing else: the duplicate test reads the table,
-- which the collector need not. The names it uses are looked up in the
-- schema this file was loaded into.
CREATE OR REPLACE FUNCTION rvqlog_store(p_host text, p_name text, p_channel text, p_type text,
                                        p_file text, p_offset text, p_record text)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
    stamp timestamp(3) := rvqlog_stamp(p_record);
    body  text := p_record;
BEGIN
    -- Time stamp, one blank, then two blanks (plain) or a five-character
    -- type mark.
    IF stamp IS NOT NULL THEN
        body := substr(p_record, CASE WHEN p_type IN ('plain', '') THEN 27 ELSE 30 END);
    END IF;
    INSERT INTO rvqlog_record (host, name, channel, type, logged_at, file, file_offset, text, record_hash)
    VALUES (p_host, p_name, p_channel, p_type, stamp, p_file,
            CASE WHEN p_offset ~ '^\d{1,18}$' THEN p_offset::bigint END,
            body, sha256(convert_to(p_record, 'UTF8')))
    ON CONFLICT ON CONSTRAINT rvqlog_record_once DO NOTHING;
END
$$;

REVOKE EXECUTE ON FUNCTION rvqlog_store(text, text, text, text, text, text, text) FROM PUBLIC;
