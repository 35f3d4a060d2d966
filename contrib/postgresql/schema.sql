-- The fleet store of RVQLog records, filled by "rvqlog ship" on every
-- machine. Load it once, as a superuser (the functions below run with
-- their owner's rights), into a database of its own:
--
--   sudo -u postgres createdb rvqlog
--   sudo -u postgres psql -d rvqlog -v ON_ERROR_STOP=1 <schema.sql
--
-- Names of tables, views and columns are kept stable: readers rely on
-- them. This is a new store, not a migration of the rsyslog collector's
-- table (contrib/postgresql/rsyslog/schema.sql); the two live in
-- databases of their own.
--
-- What is where:
--   rvqlog_machine  which login role ships for which host
--   rvqlog_file     every file a shipper has read, and how far
--   rvqlog_record   one row per record and channel, in daily partitions
--   rvqlog_lost     bytes a shipper could not read (a file removed early)
--   rvqlog_entry    view: one row per record (main and debug channels)
--   rvqlog_writer   role of the shippers: rvqlog_ship_*() and nothing else
--   rvqlog_reader   role of readers: SELECT and nothing else

CREATE EXTENSION IF NOT EXISTS pg_trgm;

-- The functions keep the search path they are made with. pg_temp goes
-- last in it: otherwise a caller's temporary table named like one of ours
-- would be found first by a function that runs with its owner's rights.
SELECT set_config('search_path', format('%I, pg_temp', current_schema()), false);

DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'rvqlog_writer') THEN
        CREATE ROLE rvqlog_writer NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'rvqlog_reader') THEN
        CREATE ROLE rvqlog_reader NOLOGIN;
    END IF;
END
$$;

-- A shipper logs in as its machine's own role (a member of rvqlog_writer)
-- and may store rows only under the host this table names for that role.
CREATE TABLE IF NOT EXISTS rvqlog_machine (
    host text PRIMARY KEY,
    role name NOT NULL UNIQUE
);

-- Each file is known by what survives its archive rename: its device and
-- inode and a hash of its first line. shipped is how many bytes from its
-- start are stored; it moves in the same transaction as the rows. A file
-- that vanishes before shipped reached seen is noted in rvqlog_lost.
CREATE TABLE IF NOT EXISTS rvqlog_file (
    id         bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    host       text NOT NULL REFERENCES rvqlog_machine,
    device     bigint NOT NULL,
    inode      bigint NOT NULL,
    -- SHA-256 of the file's first line, CR LF included
    head       bytea NOT NULL,
    -- the log name and main, debug, error or operator
    name       text NOT NULL,
    channel    text NOT NULL CHECK (channel IN ('main', 'debug', 'error', 'operator')),
    -- below the log root, where the shipper saw it last:
    -- 2024-03-05/Main_143015.log, Main_Error.log
    path       text NOT NULL,
    shipped    bigint NOT NULL DEFAULT 0 CHECK (shipped >= 0),
    -- the file's size when the shipper last read it
    seen       bigint NOT NULL DEFAULT 0,
    updated_at timestamptz NOT NULL DEFAULT now(),
    UNIQUE (host, device, inode, head)
);
ALTER TABLE rvqlog_file ADD COLUMN IF NOT EXISTS seen bigint NOT NULL DEFAULT 0;

-- One row per record and channel: an error record is stored for the main
-- channel and for the error channel, as it lies in both files.
CREATE TABLE IF NOT EXISTS rvqlog_record (
    host        text NOT NULL,
    name        text NOT NULL,
    channel     text NOT NULL,
    -- plain, debug, error, operation, key or common
    type        text NOT NULL,
    -- the record's time stamp read in the machine's zone; text before the
    -- first time stamp of a file (not written by the library) takes the
    -- file's modification time
    logged_at   timestamptz NOT NULL,
    -- the machine's offset from UTC at that time, in seconds (east +)
    utc_offset  integer NOT NULL,
    -- the text without time stamp and type mark, line breaks included,
    -- without the final CR LF; bytes that are not UTF-8 read as U+FFFD
    text        text NOT NULL,
    -- the text's own bytes when they are not valid UTF-8, NULL otherwise
    raw         bytea,
    -- NULL when the text is whole; else the length in bytes of the whole
    -- text, of which the first 16 MiB are stored
    cut_from    bigint,
    file_id     bigint NOT NULL,
    -- where the record begins in that file
    file_offset bigint NOT NULL,
    shipped_at  timestamptz NOT NULL DEFAULT now()
) PARTITION BY RANGE (logged_at);

-- What a shipper found gone before it had read it to its end: bytes
-- from..from+bytes of the file were never stored.
CREATE TABLE IF NOT EXISTS rvqlog_lost (
    host      text NOT NULL,
    file_id   bigint NOT NULL REFERENCES rvqlog_file,
    name      text NOT NULL,
    channel   text NOT NULL,
    path      text NOT NULL,
    from_byte bigint NOT NULL,
    bytes     bigint NOT NULL,
    noticed_at timestamptz NOT NULL DEFAULT now()
);

-- The usual questions: a time range; one machine's log; one log's errors
-- in the last hour. Each partition gets its own copy.
-- Rows come in roughly in time order, so a block range index answers a
-- time range for a fraction of a B-tree's cost at every insert.
CREATE INDEX IF NOT EXISTS rvqlog_record_by_time ON rvqlog_record USING brin (logged_at);
CREATE INDEX IF NOT EXISTS rvqlog_record_by_host_name ON rvqlog_record (host, name, logged_at);
CREATE INDEX IF NOT EXISTS rvqlog_record_errors ON rvqlog_record (name, logged_at)
    WHERE channel = 'error';
-- Words in the text: a trigram index on each day's partition, made by
-- rvqlog_retain() once the day is over (UTC). Kept up for every row as it
-- comes, it would cost four fifths of the store's speed; the current day
-- is searched by scanning its partition.
DROP INDEX IF EXISTS rvqlog_record_text;

-- Every record once: the error and operator files hold copies of records
-- that are also in the main file.
CREATE OR REPLACE VIEW rvqlog_entry AS
    SELECT host, name, channel, type, logged_at, utc_offset,
           (logged_at AT TIME ZONE 'UTC') + utc_offset * interval '1 second' AS local_time,
           text, raw, cut_from, file_id, file_offset, shipped_at
    FROM rvqlog_record
    WHERE channel IN ('main', 'debug');

-- Partitions are whole UTC days, named rvqlog_record_20240305.
-- rvqlog_add_days('2024-03-05', '2024-03-07') makes the three days' ones
-- that are missing.
CREATE OR REPLACE FUNCTION rvqlog_add_days(first_day date, last_day date)
RETURNS void LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
DECLARE
    day date := first_day;
BEGIN
    -- Two shippers may need the same new day at once.
    PERFORM pg_advisory_xact_lock(hashtext('rvqlog_add_days'));
    WHILE day <= last_day LOOP
        IF to_regclass(format('rvqlog_record_%s', to_char(day, 'YYYYMMDD'))) IS NULL THEN
            EXECUTE format('CREATE TABLE %I PARTITION OF rvqlog_record FOR VALUES FROM (%L) TO (%L)',
                           'rvqlog_record_' || to_char(day, 'YYYYMMDD'),
                           day::timestamp AT TIME ZONE 'UTC', (day + 1)::timestamp AT TIME ZONE 'UTC');
        END IF;
        day := day + 1;
    END LOOP;
END
$$;

-- rvqlog_retain(30) keeps the days of the last 30 days and today, drops
-- the partitions of older days whole, gives each past day's partition its
-- trigram index of the text, and makes the partitions of the next three
-- days ahead. Run it daily, as the owner (cron: psql -d rvqlog -c 'SELECT
-- rvqlog_retain(30)'). Returns the number of partitions dropped.
CREATE OR REPLACE FUNCTION rvqlog_retain(keep_days integer, ahead_days integer DEFAULT 3)
RETURNS integer LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
DECLARE
    today date := (now() AT TIME ZONE 'UTC')::date;
    part record;
    dropped integer := 0;
BEGIN
    FOR part IN
        SELECT c.relname, to_date(substr(c.relname, 15), 'YYYYMMDD') AS day
        FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
        WHERE i.inhparent = 'rvqlog_record'::regclass AND c.relname ~ '^rvqlog_record_\d{8}$'
    LOOP
        IF part.day < today - keep_days THEN
            EXECUTE format('DROP TABLE %I', part.relname);
            dropped := dropped + 1;
        ELSIF part.day < today THEN
            EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON %I USING gin (text gin_trgm_ops)
                            WHERE channel IN (''main'', ''debug'')', part.relname || '_text', part.relname);
        END IF;
    END LOOP;
    PERFORM rvqlog_add_days(today, today + ahead_days);
    RETURN dropped;
END
$$;

SELECT rvqlog_add_days((now() AT TIME ZONE 'UTC')::date - 1, (now() AT TIME ZONE 'UTC')::date + 3);

-- The shipper's path. Per connection it calls rvqlog_ship_open(host),
-- which checks that the role ships for that host and makes the session's
-- two staging tables; per batch, in one transaction, it copies the files'
-- old and new positions into rvqlog_incoming_file and the records into
-- rvqlog_incoming, and calls rvqlog_ship(). The staging tables belong to
-- the owner of these functions, so a shipper cannot put anything else in
-- their place, and are emptied at every commit.

-- The host the session's login role ships for; an error when none.
CREATE OR REPLACE FUNCTION rvqlog_ship_host() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
    h text;
BEGIN
    SELECT host INTO h FROM rvqlog_machine WHERE role = session_user;
    IF h IS NULL THEN
        RAISE EXCEPTION 'role % ships for no host (see rvqlog_machine)', session_user
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN h;
END
$$;

-- Fails unless the session's staging tables are the ones
-- rvqlog_ship_open() made: a view or a table of the caller's in their place
-- would run the caller's code with the owner's rights.
CREATE OR REPLACE FUNCTION rvqlog_ship_staged() RETURNS void
LANGUAGE plpgsql STABLE SET search_path FROM CURRENT AS $$
BEGIN
    IF (SELECT count(*) FROM pg_class c
        WHERE c.oid IN (to_regclass('pg_temp.rvqlog_incoming'), to_regclass('pg_temp.rvqlog_incoming_file'))
          AND c.relkind = 'r' AND c.relowner = (SELECT oid FROM pg_roles WHERE rolname = current_user)) <> 2 THEN
        RAISE EXCEPTION 'no staging tables of rvqlog_ship_open() in this session'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
END
$$;

CREATE OR REPLACE FUNCTION rvqlog_ship_open(p_host text)
RETURNS TABLE (id bigint, device bigint, inode bigint, head bytea, name text, channel text,
               path text, shipped bigint, seen bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
    h text := rvqlog_ship_host();
BEGIN
    IF h IS DISTINCT FROM p_host THEN
        RAISE EXCEPTION 'role % ships for host %, not %', session_user, h, p_host
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF to_regclass('pg_temp.rvqlog_incoming') IS NOT NULL
       OR to_regclass('pg_temp.rvqlog_incoming_file') IS NOT NULL THEN
        PERFORM rvqlog_ship_staged();
    ELSE
        CREATE TEMP TABLE rvqlog_incoming_file (
            ref integer PRIMARY KEY, -- the shipper's number for the file in this batch
            id bigint,               -- NULL for a file new to the store
            device bigint NOT NULL, inode bigint NOT NULL, head bytea NOT NULL,
            name text NOT NULL, channel text NOT NULL, path text NOT NULL,
            shipped_before bigint NOT NULL, shipped bigint NOT NULL, seen bigint NOT NULL,
            -- bytes found gone before they were read, at shipped_before
            lost bigint NOT NULL DEFAULT 0
        ) ON COMMIT DELETE ROWS;
        CREATE TEMP TABLE rvqlog_incoming (
            file_ref integer NOT NULL, -- rvqlog_incoming_file.ref
            type text NOT NULL CHECK (type IN ('plain', 'debug', 'error', 'operation', 'key', 'common')),
            logged_at timestamptz NOT NULL, utc_offset integer NOT NULL,
            text text NOT NULL, raw bytea, cut_from bigint, file_offset bigint NOT NULL
        ) ON COMMIT DELETE ROWS;
        EXECUTE format('GRANT INSERT ON pg_temp.rvqlog_incoming, pg_temp.rvqlog_incoming_file TO %I',
                       session_user);
    END IF;
    RETURN QUERY SELECT f.id, f.device, f.inode, f.head, f.name, f.channel, f.path, f.shipped, f.seen
                 FROM rvqlog_file f WHERE f.host = h;
END
$$;

-- Stores the staged rows and moves the files' positions, or stores
-- nothing and fails when a position is not where the shipper thought (a
-- second shipper for the same host, or a shipper that lost track).
-- Returns each staged file's ref with its id in rvqlog_file.
CREATE OR REPLACE FUNCTION rvqlog_ship() RETURNS TABLE (ref integer, id bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
    h text := rvqlog_ship_host();
    f record;
    file_id bigint;
    now_shipped bigint;
    first_day date;
    last_day date;
BEGIN
    PERFORM rvqlog_ship_staged();
    FOR f IN SELECT * FROM pg_temp.rvqlog_incoming_file i ORDER BY i.ref LOOP
        IF f.channel NOT IN ('main', 'debug', 'error', 'operator') THEN
            RAISE EXCEPTION 'no channel %', f.channel;
        END IF;
        file_id := NULL;
        IF f.id IS NULL THEN
            INSERT INTO rvqlog_file AS k (host, device, inode, head, name, channel, path)
            VALUES (h, f.device, f.inode, f.head, f.name, f.channel, f.path)
            ON CONFLICT (host, device, inode, head) DO NOTHING
            RETURNING k.id INTO file_id;
            IF file_id IS NULL THEN
                RAISE EXCEPTION 'file % is known to the store already', f.path
                    USING ERRCODE = 'serialization_failure';
            END IF;
            now_shipped := 0;
        ELSE
            SELECT k.id, k.shipped INTO file_id, now_shipped
            FROM rvqlog_file k WHERE k.id = f.id AND k.host = h FOR UPDATE;
            IF file_id IS NULL THEN
                RAISE EXCEPTION 'file % is not one of host %', f.id, h;
            END IF;
        END IF;
        IF now_shipped <> f.shipped_before OR f.shipped < f.shipped_before + f.lost THEN
            RAISE EXCEPTION 'file % is shipped to byte %, not %', f.path, now_shipped, f.shipped_before
                USING ERRCODE = 'serialization_failure';
        END IF;
        UPDATE rvqlog_file k SET shipped = f.shipped, seen = greatest(f.seen, f.shipped), path = f.path,
                                 updated_at = now()
        WHERE k.id = file_id;
        IF f.lost > 0 THEN
            INSERT INTO rvqlog_lost (host, file_id, name, channel, path, from_byte, bytes)
            VALUES (h, file_id, f.name, f.channel, f.path, f.shipped_before, f.lost);
        END IF;
        UPDATE pg_temp.rvqlog_incoming_file i SET id = file_id WHERE i.ref = f.ref;
    END LOOP;

    SELECT min((r.logged_at AT TIME ZONE 'UTC')::date), max((r.logged_at AT TIME ZONE 'UTC')::date)
    INTO first_day, last_day FROM pg_temp.rvqlog_incoming r;
    -- Usually made ahead by rvqlog_retain(); a late or far-off record gets
    -- its day here.
    IF first_day IS NOT NULL AND EXISTS (
        SELECT 1 FROM generate_series(first_day, last_day, interval '1 day') d
        WHERE to_regclass(format('rvqlog_record_%s', to_char(d, 'YYYYMMDD'))) IS NULL) THEN
        PERFORM rvqlog_add_days(first_day, last_day);
    END IF;

    INSERT INTO rvqlog_record (host, name, channel, type, logged_at, utc_offset, text, raw,
                               cut_from, file_id, file_offset)
    SELECT h, i.name, i.channel, r.type, r.logged_at, r.utc_offset, r.text, r.raw,
           r.cut_from, i.id, r.file_offset
    FROM pg_temp.rvqlog_incoming r JOIN pg_temp.rvqlog_incoming_file i ON i.ref = r.file_ref;
    RETURN QUERY SELECT i.ref, i.id FROM pg_temp.rvqlog_incoming_file i ORDER BY i.ref;
END
$$;

REVOKE ALL ON FUNCTION rvqlog_ship_host(), rvqlog_ship_staged(), rvqlog_ship_open(text), rvqlog_ship()
    FROM PUBLIC;
REVOKE ALL ON FUNCTION rvqlog_add_days(date, date), rvqlog_retain(integer, integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION rvqlog_ship_host(), rvqlog_ship_open(text), rvqlog_ship() TO rvqlog_writer;
GRANT SELECT ON rvqlog_machine, rvqlog_file, rvqlog_record, rvqlog_lost, rvqlog_entry TO rvqlog_reader;

-- A machine: its login role, a member of rvqlog_writer, and its host.
--   CREATE ROLE rvqlog_alpha LOGIN IN ROLE rvqlog_writer;
--   INSERT INTO rvqlog_machine VALUES ('alpha', 'rvqlog_alpha');
-- A reader:
--   CREATE ROLE web LOGIN IN ROLE rvqlog_reader;
