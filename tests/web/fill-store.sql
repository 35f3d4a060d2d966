-- Stores one machine's records the way a shipper does: through
-- rvqlog_ship_open() and rvqlog_ship(), as the machine's own writer role.
--   psql -U rvqlog_alpha -v host=alpha -v zone=0 -v inode=100 -v errors=5 -f fill-store.sql
-- zone: the machine's offset from UTC in seconds; inode: the first of its
-- files' inode numbers; errors: every how many main records is an error.
--
-- Its files, in the last three hours before now:
--   DATE/Main.log        600 records of every type but debug, three to a
--                        millisecond (the same time stamp), a few of them
--                        "disk full" errors in two spellings, one of
--                        several lines, one longer than the page shows
--   DATE/Main_Debug.log  the debug records, 200
--   DATE/Net.log         300 records
--   Main_Error.log       the error records again, as the error file
--                        holds them: not one more record
-- Three of Main's texts would run as markup on a careless page, one has
-- three lines, one is longer than the page shows.
\set ON_ERROR_STOP on
SELECT count(*) AS known_files FROM rvqlog_ship_open(:'host');
BEGIN;
INSERT INTO pg_temp.rvqlog_incoming_file (ref, device, inode, head, name, channel, path, shipped_before, shipped)
VALUES (1, 1, :inode + 1, sha256(convert_to(:'host' || 'main', 'UTF8')), 'Main', 'main', 'today/Main.log', 0, 1000000),
       (2, 1, :inode + 2, sha256(convert_to(:'host' || 'debug', 'UTF8')), 'Main', 'debug', 'today/Main_Debug.log', 0, 1000000),
       (3, 1, :inode + 3, sha256(convert_to(:'host' || 'net', 'UTF8')), 'Net', 'main', 'today/Net.log', 0, 1000000),
       (4, 1, :inode + 4, sha256(convert_to(:'host' || 'error', 'UTF8')), 'Main', 'error', 'Main_Error.log', 0, 1000000);

CREATE TEMP TABLE fill_main AS
SELECT i,
       CASE WHEN i % :errors = 0 THEN 'error'
            ELSE (ARRAY['plain', 'operation', 'key', 'common'])[1 + i % 4] END AS type,
       date_trunc('second', now()) - interval '3 hours' + (i / 3) * interval '53 seconds' + interval '7 ms' AS logged_at
FROM generate_series(0, 599) i;
ALTER TABLE fill_main ADD COLUMN text text;
UPDATE fill_main SET text = CASE
    -- texts that a careless page would run as markup
    WHEN i = 301 THEN '<script>window.__rvqlogInjected = "script";</script>'
    WHEN i = 302 THEN '"><img src=x onerror="window.__rvqlogInjected = ''img''">'
    WHEN i = 303 THEN E'first line\nsecond line\r\nthird line'
    WHEN i = 305 THEN repeat('long ', 2000)
    -- a search for "che_hit 100%" finds the first, not the second
    WHEN i = 307 THEN 'cache_hit 100% of ' || :'host'
    WHEN i = 308 THEN 'cache-hit 1000 of ' || :'host'
    WHEN type = 'error' AND i % 4 = 0 THEN 'disk full on /dev/sda' || i
    WHEN type = 'error' AND i % 4 = 2 THEN 'Disk FULL again ' || i
    ELSE format('%s record %s of %s', type, i, :'host') END;

INSERT INTO pg_temp.rvqlog_incoming (file_ref, type, logged_at, utc_offset, text, file_offset)
SELECT 1, type, logged_at, :zone, text, i * 100 FROM fill_main;
INSERT INTO pg_temp.rvqlog_incoming (file_ref, type, logged_at, utc_offset, text, file_offset)
SELECT 4, type, logged_at, :zone, text, i * 100 FROM fill_main WHERE type = 'error';
INSERT INTO pg_temp.rvqlog_incoming (file_ref, type, logged_at, utc_offset, text, file_offset)
SELECT 2, 'debug', logged_at + interval '1 ms', :zone, format('debug record %s of %s', i, :'host'), i * 50
FROM fill_main WHERE i % 3 = 0;
INSERT INTO pg_temp.rvqlog_incoming (file_ref, type, logged_at, utc_offset, text, file_offset)
SELECT 3, (ARRAY['plain', 'error', 'operation'])[1 + i % 3],
       date_trunc('second', now()) - interval '150 minutes' + i * interval '29 seconds', :zone,
       format('net record %s of %s', i, :'host'), i * 80
FROM generate_series(0, 299) i;

SELECT count(*) AS files FROM rvqlog_ship();
COMMIT;
