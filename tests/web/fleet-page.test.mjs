// The fleet page in Debian's Chromium, against the store that
// scripts/checks/web.sh fills (two machines, alpha and bravo). Every
// figure the page shows is compared with the store's own answer in SQL.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import http from 'node:http';
import { chromium } from 'playwright-core';

const env = process.env;
const WEB_URL = env.WEB_URL;
const GUARDED_URL = env.GUARDED_URL;
const TYPES = ['error', 'operation', 'key', 'common', 'debug', 'plain'];

function psql(user, args) {
  return execFileSync(`${env.PG_BIN}/psql`, ['-h', env.PG_SOCKET, '-U', user, '-d', 'rvqlog', '-X', '-q', '-A', '-t',
                                             '-F', '|', '-v', 'ON_ERROR_STOP=1', ...args], { encoding: 'utf8' });
}

// The store's answer to QUERY, one array of fields per row.
function sql(query) {
  return psql('rvqlog', ['-c', query]).split('\n').filter((line) => line !== '').map((line) => line.split('|'));
}

const KEY = "(extract(epoch FROM logged_at) * 1000000)::bigint || '.' || file_id || '.' || file_offset";
const NEWEST_FIRST = 'ORDER BY logged_at DESC, file_id DESC, file_offset DESC';
const quote = (text) => "'" + text.replaceAll("'", "''") + "'";

// The range every test but live mode uses: the whole fill, in seconds.
// Thirteen hours (bars of 15 minutes), whose ends fall within a quarter
// of an hour, 7:17 and 4:43 into it.
const quarter = Math.floor(Date.now() / 900000) * 900000;
const range = { from: quarter - 13 * 3600 * 1000 + 437000, to: quarter + 900000 + 283000 };
const inRange = `logged_at >= to_timestamp(${range.from / 1000}) AND logged_at < to_timestamp(${range.to / 1000})`;
const inputValue = (ms) => new Date(ms).toISOString().slice(0, 19);

let browser;
let page;
const pageErrors = [];

before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    // As root Chromium runs only without its sandbox; Playwright passes
    // --no-sandbox when this is false.
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext({ timezoneId: 'UTC', viewport: { width: 1280, height: 900 } });
  page = await context.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });
});

after(async () => {
  await browser?.close();
});

// Runs ACTION and waits until the page has answered its round of requests.
async function round(action) {
  const rounds = await page.evaluate(() => Number(document.body.dataset.rounds || 0));
  await action();
  await page.waitForFunction((n) => Number(document.body.dataset.rounds || 0) > n, rounds);
}

async function openPage() {
  await round(() => page.goto(WEB_URL));
  await page.waitForFunction(() => document.querySelectorAll('#hosts option').length > 0);
}

// Sets the filters and shows: FILTERS has hosts, logs, types, q.
async function show(filters = {}) {
  await page.selectOption('#range', 'custom');
  await page.fill('#from', inputValue(filters.from || range.from));
  await page.fill('#to', inputValue(range.to));
  await page.selectOption('#hosts', filters.hosts || []);
  await page.selectOption('#logs', filters.logs || []);
  for (const type of TYPES) {
    await page.setChecked(`#types input[value="${type}"]`, !filters.types || filters.types.includes(type));
  }
  await page.fill('#q', filters.q || '');
  await round(() => page.click('#show'));
  const status = await page.textContent('#status');
  assert.doesNotMatch(status, /^(?!Shown at)/, `the page says: ${status}`);
}

function where(filters = {}) {
  const conditions = [inRange];
  if (filters.from) conditions.push(`logged_at >= to_timestamp(${filters.from / 1000})`);
  if (filters.hosts) conditions.push(`host IN (${filters.hosts.map(quote).join(', ')})`);
  if (filters.logs) conditions.push(`name IN (${filters.logs.map(quote).join(', ')})`);
  if (filters.types) conditions.push(`type IN (${filters.types.map(quote).join(', ')})`);
  if (filters.q) conditions.push(`strpos(lower(text), lower(${quote(filters.q)})) > 0`);
  return 'WHERE ' + conditions.join(' AND ');
}

const shownKeys = (table) => page.$$eval(`${table} tbody tr`, (rows) => rows.map((row) => row.dataset.key));

async function legendTotals() {
  return Object.fromEntries(await page.$$eval('#legend li', (items) =>
    items.map((item) => [item.dataset.type, Number(item.dataset.total)])));
}

function storeTotals(filters) {
  const totals = Object.fromEntries(TYPES.map((type) => [type, 0]));
  for (const [type, n] of sql(`SELECT type, count(*) FROM rvqlog_entry ${where(filters)} GROUP BY type`)) {
    totals[type] = Number(n);
  }
  return totals;
}

const cases = [
  { name: 'everything', filters: {} },
  { name: 'one machine', filters: { hosts: ['bravo'] } },
  { name: 'one log of both machines', filters: { logs: ['Net'] } },
  { name: 'errors only', filters: { types: ['error'] } },
  { name: 'two types of one machine', filters: { hosts: ['alpha'], types: ['debug', 'key'] } },
  { name: 'text, case ignored', filters: { q: 'disk full' } },
  { name: 'text with LIKE wildcards is taken literally', filters: { q: 'che_hit 100%' } },
  { name: 'machine, log, type and text at once', filters: { hosts: ['alpha'], logs: ['Main'], types: ['error'],
                                                           q: 'FULL' } },
  { name: 'the last four hours, in bars of five minutes', filters: { from: range.to - 4 * 3600 * 1000 } },
  { name: 'two days, in bars of an hour', filters: { from: range.to - 48 * 3600 * 1000, hosts: ['alpha'] } },
];

// The chart and the machine table come from the quarter-hour counts but
// at the range's ends and for a text search, which reads the records; the
// last cases' ranges take bars of five minutes, which the chart counts
// from the records too, and of an hour, from the hourly counts.
test('chart totals, machines and first page match the store for each filter', async (t) => {
  await openPage();
  for (const { name, filters } of cases) {
    await t.test(name, async () => {
      await show(filters);
      const totals = storeTotals(filters);
      assert.ok(Object.values(totals).some((n) => n > 0), 'the store has no such records');
      assert.deepEqual(await legendTotals(), totals);
      const expected = sql(`SELECT ${KEY} FROM rvqlog_entry ${where(filters)} ${NEWEST_FIRST} LIMIT 100`).flat();
      assert.deepEqual(await shownKeys('#records'), expected);
      const machines = sql(`SELECT host, count(*) FILTER (WHERE type = 'error'), count(*),
                              coalesce(to_char(max(logged_at) FILTER (WHERE type = 'error') AT TIME ZONE 'UTC',
                                               'YYYY-MM-DD HH24:MI:SS'), '')
                            FROM rvqlog_entry ${where(filters)} GROUP BY host ORDER BY 2 DESC, 3 DESC, host`);
      const shown = await page.$$eval('#machines tbody tr', (rows) =>
        rows.map((row) => Array.from(row.cells).map((cell) => cell.textContent)));
      assert.deepEqual(shown, machines);
    });
  }
  // The error file's copies of error records are no records of their own.
  const copies = sql(`SELECT count(*) FROM rvqlog_record WHERE channel = 'error' AND ${inRange}`)[0][0];
  assert.ok(Number(copies) > 0);
});

// The lines of the records WHERE selects, newest first, as the files
// hold them (JSON keeps line breaks apart from psql's rows).
function fileLines(whereClause, limit) {
  return sql(`SELECT to_json(to_char(local_time, 'YYYY-MM-DD HH24:MI:SS:MS') || ' ' ||
                CASE type WHEN 'debug' THEN ' ~调试：' WHEN 'error' THEN ' ×错误：' WHEN 'operation' THEN ' √操作：'
                          WHEN 'key' THEN ' *按键：' WHEN 'common' THEN ' +普通：' ELSE '  ' END || left(text, 4000))
              FROM rvqlog_entry ${whereClause} ${NEWEST_FIRST} LIMIT ${limit}`).map((row) => JSON.parse(row[0]));
}

const shownLines = () => page.$$eval('#records td.line .text', (cells) => cells.map((cell) => cell.textContent));

test('lines are shown as the file shows them, in the machine\'s own time', async () => {
  const filters = { hosts: ['bravo'] };
  await show(filters);
  const lines = fileLines(where(filters), 100);
  assert.deepEqual(await shownLines(), lines);
  assert.ok(lines.some((line) => line.includes(' ×错误：')) && lines.some((line) => line.includes(' *按键：')));
  // bravo's clock runs eight hours ahead of UTC, and its lines say so.
  const [utc] = sql(`SELECT to_char(logged_at AT TIME ZONE 'UTC' + interval '8 hours', 'YYYY-MM-DD HH24:MI:SS:MS')
                     FROM rvqlog_entry ${where(filters)} ${NEWEST_FIRST} LIMIT 1`)[0];
  assert.ok(lines[0].startsWith(utc + ' '), `${lines[0]} is not at ${utc}`);
});

test('paging by key shows every record once, newest first', async () => {
  const filters = { hosts: ['alpha'], logs: ['Main'] };
  await show(filters);
  let pages = 1;
  while (await page.isVisible('#older')) {
    await round(() => page.click('#older'));
    pages += 1;
  }
  const expected = sql(`SELECT ${KEY} FROM rvqlog_entry ${where(filters)} ${NEWEST_FIRST}`).flat();
  assert.ok(pages >= 8, `only ${pages} pages`);
  // Three records share each time stamp: a page boundary among them
  // must neither skip nor repeat one.
  assert.deepEqual(await shownKeys('#records'), expected);
});

test('context shows the records around one in its own file', async () => {
  await show({ hosts: ['bravo'], types: ['error'] });
  const row = page.locator('#records tbody tr').nth(5);
  const key = await row.getAttribute('data-key');
  await round(() => row.locator('button').click());
  await page.waitForSelector('#context:not([hidden])');
  const [stamp, file, offset] = key.split('.');
  const expected = sql(`(SELECT ${KEY}, file_offset FROM rvqlog_entry WHERE file_id = ${file}
                          AND file_offset < ${offset} ORDER BY file_offset DESC LIMIT 10)
                        UNION ALL (SELECT ${KEY}, file_offset FROM rvqlog_entry WHERE file_id = ${file}
                          AND file_offset >= ${offset} ORDER BY file_offset LIMIT 11) ORDER BY 2`).map((r) => r[0]);
  assert.ok(expected.length > 11 && expected.includes(key), `${expected.length} records around ${stamp}`);
  assert.deepEqual(await shownKeys('#context-records'), expected);
  assert.equal(await page.getAttribute('#context-records tr.chosen', 'data-key'), key);
  const [path] = sql(`SELECT host || ': ' || path FROM rvqlog_file WHERE id = ${file}`)[0];
  assert.equal(await page.textContent('#context-file'), path);
});

test('record text is shown as text and never run', async () => {
  await show({ hosts: ['alpha'], q: 'window.__rvqlogInjected' });
  const lines = await shownLines();
  assert.equal(lines.length, 2);
  assert.ok(lines.some((line) => line.endsWith('<script>window.__rvqlogInjected = "script";</script>')));
  assert.ok(lines.some((line) => line.endsWith('"><img src=x onerror="window.__rvqlogInjected = \'img\'">')));
  assert.equal(await page.evaluate(() => window.__rvqlogInjected), undefined);
  assert.equal(await page.locator('#records img, #records script').count(), 0);

  const multiLine = { hosts: ['alpha'], q: 'second line' };
  await show(multiLine);
  assert.deepEqual(await shownLines(), fileLines(where(multiLine), 100));
  assert.match((await shownLines())[0], /first line\nsecond line\r\nthird line$/);

  const response = await fetch(WEB_URL);
  assert.match(response.headers.get('content-security-policy'), /script-src 'self'/);
  assert.doesNotMatch(response.headers.get('content-security-policy'), /unsafe-inline|unsafe-eval/);
  assert.deepEqual(pageErrors, []);
});

// Writes COUNT new error records into alpha's log Live, at the real
// time, and ships them as alpha's shipper does, until all are stored
// ("rvqlog ship --once" may leave a file's last record for its next run
// when it stops within moments of the write).
function storeNow(count, text) {
  const lines = Array.from({ length: count }, (_, i) => `${text} ${i + 1}\n`).join('');
  const trees = (script, input) => execFileSync('sh', ['-c', `fail() { echo "$*" >&2; exit 1; }
    . tests/web/trees.sh && ${script}`], { input, env: { ...env, tmp: env.TREES, tool: env.RVQLOG_TOOL,
                                                          pg: env.PG_SOCKET } });
  trees('tree_write alpha Live error now', lines);
  for (let run = 0; run < 5; run++) {
    trees('tree_ship alpha');
    const stored = sql(`SELECT count(*) FROM rvqlog_entry WHERE host = 'alpha' AND name = 'Live'`)[0][0];
    if (Number(stored) === count) return;
    execFileSync('sleep', ['0.5']);
  }
  throw new Error(`rvqlog ship did not store the ${count} live records`);
}

test('live mode shows new records as they are stored, asking at most once a second', async () => {
  await page.selectOption('#hosts', []);
  await page.selectOption('#logs', []);
  await page.fill('#q', '');
  for (const type of TYPES) await page.setChecked(`#types input[value="${type}"]`, true);
  // A preset range is shown as soon as it is chosen.
  await round(() => page.selectOption('#range', '3600000'));
  const asked = [];
  const listener = (request) => { if (request.url().includes('/api/records')) asked.push(Date.now()); };
  page.on('request', listener);
  await page.check('#live');
  const started = Date.now();
  await page.waitForTimeout(1500);
  storeNow(3, 'live record');
  const arrived = () => document.querySelectorAll('#records tr.new').length === 3;
  await page.waitForFunction(arrived, null, { timeout: 10000 }).catch(async (error) => {
    const seen = await page.evaluate(() => ({
      status: document.getElementById('status').textContent,
      rows: Array.from(document.querySelectorAll('#records tr.new'), (row) => row.textContent),
    }));
    throw new Error(`${error.message}; asked ${asked.length} times; the page: ${JSON.stringify(seen)}`);
  });
  const lines = await page.$$eval('#records tr.new td.line .text', (cells) => cells.map((cell) => cell.textContent));
  assert.deepEqual(lines.map((line) => line.slice(24)), ['live record 3', 'live record 2', 'live record 1']
    .map((text) => ' ×错误：' + text));
  await page.waitForTimeout(2000);
  await page.uncheck('#live');
  page.off('request', listener);
  const seconds = (Date.now() - started) / 1000;
  assert.ok(asked.length >= 2, `live mode asked ${asked.length} times`);
  assert.ok(asked.length <= Math.ceil(seconds) + 1, `${asked.length} requests in ${seconds} s`);
  for (let i = 1; i < asked.length; i++) assert.ok(asked[i] - asked[i - 1] >= 950, 'two requests within a second');
});

test('a screenshot of the page', async () => {
  await show({});
  await page.screenshot({ path: env.SCREENSHOT, fullPage: false });
});

const badRequests = [
  ['records?from=yesterday', /^from: not a whole number: yesterday$/],
  ['records?from=2000&to=1000', /^from: must be before to$/],
  ['records?type=fatal', /^type: fatal is none of plain, debug, error, operation, key, common$/],
  ['records?before=1.2', /^before: not a record key/],
  ['records?limit=0', /^limit: 0 is not between 1 and 500$/],
  ['records?limit=5&limit=6', /^limit: given more than once$/],
  ['records?hosts=alpha', /^unknown parameter: hosts$/],
  ['chart?to=1000', /^from: needed for counts, the start of their range$/],
  ['machines?host=alpha', /^from: needed for counts, the start of their range$/],
  ['context?file=1', /^file and offset: both are needed$/],
  ['machines?q=' + 'x'.repeat(201), /^q: longer than 200 characters$/],
];

test('a bad parameter is answered with 400 and says what is wrong', async (t) => {
  for (const [path, message] of badRequests) {
    await t.test(path.slice(0, 60), async () => {
      const response = await fetch(`${WEB_URL}api/${path}`);
      assert.equal(response.status, 400);
      assert.match((await response.json()).error, message);
    });
  }
  // The page says it too.
  await page.selectOption('#range', 'custom');
  await page.fill('#from', inputValue(range.to));
  await page.fill('#to', inputValue(range.from));
  await round(() => page.click('#show'));
  assert.equal(await page.textContent('#status'), 'from: must be before to');
});

test('a page guarded by a token refuses requests without it and takes it', async () => {
  const api = `${GUARDED_URL}api/logs`;
  assert.equal((await fetch(api)).status, 401);
  assert.equal((await fetch(api, { headers: { Authorization: 'Bearer ' + 'x'.repeat(48) } })).status, 401);
  assert.equal((await fetch(api, { headers: { Authorization: 'Bearer ' + env.WEB_TOKEN } })).status, 200);
  assert.equal((await fetch(`${GUARDED_URL}app.js`)).status, 401);

  const guarded = await browser.newPage();
  const first = await guarded.goto(GUARDED_URL);
  assert.equal(first.status(), 401);
  await guarded.fill('#token', 'not-the-token-at-all');
  await guarded.click('#login');
  assert.match(await guarded.textContent('#message'), /not the one/);
  await guarded.fill('#token', env.WEB_TOKEN);
  await guarded.click('#login');
  await guarded.waitForSelector('#records tbody tr');
  const [cookie] = await guarded.context().cookies();
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, 'Strict');
  await guarded.close();
});

function askWithHost(url, host) {
  return new Promise((resolve, reject) => {
    const request = http.get(url, { headers: { Host: host } }, (response) => {
      response.resume();
      resolve(response.statusCode);
    });
    request.on('error', reject);
  });
}

test('without a token only the page\'s own address is answered', async () => {
  const port = new URL(WEB_URL).port;
  assert.equal(await askWithHost(`${WEB_URL}api/logs`, `localhost:${port}`), 200);
  assert.equal(await askWithHost(`${WEB_URL}api/logs`, `attacker.example:${port}`), 403);
});

test('the server refuses to start where it would be unsafe', async (t) => {
  const db = `host=${env.PG_SOCKET} dbname=rvqlog user=`;
  const refusals = [
    ['beyond loopback without a token', ['--db', db + 'rvqlog_web', '--listen', '0.0.0.0:0'], 2, /needs a token/],
    ['a writer role', ['--db', db + 'rvqlog_alpha', '--listen', '127.0.0.1:0'], 1, /may change the store/],
    ['the superuser', ['--db', db + 'rvqlog', '--listen', '127.0.0.1:0'], 1, /may change the store/],
    ['a token on the command line', ['--db', db + 'rvqlog_web', '--token', 'x'.repeat(20)], 2, /Unknown option 'token'/],
  ];
  for (const [name, args, code, message] of refusals) {
    await t.test(name, () => {
      const run = spawnSync(env.RVQLOG_WEB, args, { encoding: 'utf8', timeout: 10000 });
      assert.equal(run.status, code, run.stderr);
      assert.match(run.stderr, message);
    });
  }
});
