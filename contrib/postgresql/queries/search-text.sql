-- Records whose text holds a word or phrase, newest first (the trigram
-- index answers LIKE and ILIKE with a pattern of three or more
-- characters):
--   psql -d rvqlog -v words='disk full' -f search-text.sql
SELECT host, name, local_time, type, text
FROM rvqlog_entry
WHERE text ILIKE '%' || :'words' || '%'
ORDER BY logged_at DESC
LIMIT 100;
