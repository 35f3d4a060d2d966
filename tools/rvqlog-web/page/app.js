// The fleet page. Every text from the store is set with textContent,
// never parsed as HTML: records are written by whoever the machines let
// write.
'use strict';

const TYPES = ['error', 'operation', 'key', 'common', 'debug', 'plain'];
const PAGE_SIZE = 100;
const LIVE_INTERVAL_MS = 1000;
const SVG = 'http://www.w3.org/2000/svg';

const $ = (id) => document.getElementById(id);
const state = { next: null, shown: new Set(), arrived: new Set(), liveTimer: null, busy: false, again: false };

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function setStatus(text, isError) {
  const status = $('status');
  status.textContent = text;
  status.classList.toggle('error', Boolean(isError));
}

// GET /api/NAME with PARAMS (a list of [name, value]); rejects with the
// server's own message on any answer but 200.
async function ask(name, params) {
  const query = params.map(([k, v]) => encodeURIComponent(k) + '=' + encodeURIComponent(v)).join('&');
  const response = await fetch('/api/' + name + (query ? '?' + query : ''), { credentials: 'same-origin' });
  const body = await response.json().catch(() => ({}));
  if (!response.ok) throw new Error(body.error || response.status + ' ' + response.statusText);
  return body;
}

function localInputValue(ms) {
  const d = new Date(ms - new Date(ms).getTimezoneOffset() * 60000);
  return d.toISOString().slice(0, 19);
}

function formatTime(ms) {
  return localInputValue(ms).replace('T', ' ');
}

function selectedValues(select) {
  return Array.from(select.selectedOptions, (option) => option.value);
}

// The filters as query parameters; a preset range ends now.
function selection() {
  const params = [];
  const range = $('range').value;
  if (range === 'custom') {
    const from = Date.parse($('from').value);
    const to = Date.parse($('to').value);
    if (Number.isNaN(from)) throw new Error('Custom range: give a start time');
    params.push(['from', String(from)]);
    if (!Number.isNaN(to)) params.push(['to', String(to)]);
  } else {
    const now = Date.now();
    const from = now - Number(range);
    $('from').value = localInputValue(from);
    $('to').value = localInputValue(now);
    params.push(['from', String(from)]);
  }
  for (const host of selectedValues($('hosts'))) params.push(['host', host]);
  for (const log of selectedValues($('logs'))) params.push(['log', log]);
  const types = Array.from(document.querySelectorAll('#types input:checked'), (box) => box.value);
  if (types.length < TYPES.length) for (const type of types) params.push(['type', type]);
  const text = $('q').value;
  if (text) params.push(['q', text]);
  return params;
}

function fillOptions(select, values) {
  const kept = new Set(selectedValues(select));
  select.replaceChildren();
  for (const value of values) {
    const option = element('option', '', value);
    option.value = value;
    option.selected = kept.has(value);
    select.append(option);
  }
}

async function loadFilters() {
  const answer = await ask('logs', []);
  fillOptions($('hosts'), [...new Set(answer.logs.map((l) => l.host))]);
  fillOptions($('logs'), [...new Set(answer.logs.map((l) => l.log))].sort());
}

function buildTypeBoxes() {
  for (const type of TYPES) {
    const box = element('input');
    box.type = 'checkbox';
    box.value = type;
    box.checked = true;
    const label = element('label', 'type type-' + type);
    label.append(box, ' ' + type);
    $('types').append(label);
  }
}

function svgNode(tag, attributes) {
  const node = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  return node;
}

// Stacked bars, errors at the foot of each bar in the one strong colour.
function drawChart(chart) {
  const svg = $('chart');
  svg.replaceChildren();
  const width = 960, height = 220, top = 10;
  const count = Math.max(1, Math.ceil((chart.to - chart.from) / chart.bucket));
  const start = Math.floor(chart.from / chart.bucket) * chart.bucket;
  const bars = new Map();
  const totals = Object.fromEntries(TYPES.map((t) => [t, 0]));
  for (const [t, type, n] of chart.bars) {
    if (!bars.has(t)) bars.set(t, {});
    bars.get(t)[type] = n;
    totals[type] = (totals[type] || 0) + n;
  }
  let highest = 1;
  for (const bar of bars.values()) highest = Math.max(highest, Object.values(bar).reduce((a, b) => a + b, 0));
  const slot = width / (count + 1);
  for (const [t, bar] of bars) {
    const x = ((t - start) / chart.bucket) * slot;
    let y = height;
    for (const type of TYPES) {
      const n = bar[type];
      if (!n) continue;
      const h = Math.max(1, (n / highest) * (height - top));
      y -= h;
      const rect = svgNode('rect', { x: x.toFixed(1), y: y.toFixed(1), width: Math.max(1, slot - 1).toFixed(1),
                                     height: h.toFixed(1), class: 'bar bar-' + type });
      const title = svgNode('title', {});
      title.textContent = formatTime(t) + ': ' + n + ' ' + type;
      rect.append(title);
      svg.append(rect);
    }
  }
  const peak = svgNode('text', { x: 4, y: 12, class: 'peak' });
  peak.textContent = String(highest) + ' per ' + Math.round(chart.bucket / 60000) + ' min';
  svg.append(peak);
  $('axis-from').textContent = formatTime(chart.from);
  $('axis-to').textContent = formatTime(chart.to);

  const legend = $('legend');
  legend.replaceChildren();
  for (const type of TYPES) {
    const item = element('li', 'type type-' + type);
    item.dataset.type = type;
    item.dataset.total = String(totals[type]);
    item.append(element('span', 'swatch bar-' + type), element('span', '', type + ' ' + totals[type]));
    legend.append(item);
  }
}

function drawMachines(answer) {
  const body = $('machines').tBodies[0];
  body.replaceChildren();
  for (const m of answer.machines) {
    const row = element('tr', m.errors > 0 ? 'failing' : '');
    row.dataset.host = m.host;
    const name = element('button', 'link', m.host);
    name.type = 'button';
    name.title = 'Only this machine';
    name.addEventListener('click', () => {
      for (const option of $('hosts').options) option.selected = option.value === m.host;
      refresh();
    });
    const cell = element('td');
    cell.append(name);
    row.append(cell, element('td', 'number errors', String(m.errors)), element('td', 'number', String(m.records)),
               element('td', '', m.lastError === null ? '' : formatTime(m.lastError)));
    body.append(row);
  }
}

function lineCell(record) {
  const cell = element('td', 'line');
  cell.append(element('span', 'text', record.line));
  if (record.length) cell.append(element('span', 'cut', ' … (' + record.length + ' characters in all)'));
  return cell;
}

function recordRow(record, isNew) {
  const row = element('tr', 'record type-' + record.type + (isNew ? ' new' : ''));
  row.dataset.key = record.key;
  row.dataset.type = record.type;
  const context = element('button', 'link', record.host);
  context.type = 'button';
  context.title = 'The records around this one in its file';
  context.addEventListener('click', () => showContext(record));
  const host = element('td');
  host.append(context);
  row.append(host, element('td', '', record.log), element('td', '', record.channel), lineCell(record));
  return row;
}

// Shows PAGE in place of the records (REPLACE) or after them. In live
// mode, records that were not shown before are marked as new until live
// mode ends.
function showRecords(page, replace, live) {
  const body = $('records').tBodies[0];
  if (replace) body.replaceChildren();
  if (!live) state.arrived.clear();
  for (const record of page.records) {
    if (live && !state.shown.has(record.key)) state.arrived.add(record.key);
    body.append(recordRow(record, state.arrived.has(record.key)));
  }
  state.shown = new Set(Array.from(body.rows, (row) => row.dataset.key));
  state.next = page.next || null;
  $('older').hidden = !state.next;
  $('records-count').textContent = '(' + body.rows.length + (state.next ? '+' : '') + ')';
}

async function showContext(record) {
  try {
    const answer = await ask('context', [['file', String(record.file)], ['offset', String(record.offset)]]);
    $('context-file').textContent = answer.host + ': ' + answer.path;
    const body = $('context-records').tBodies[0];
    body.replaceChildren();
    for (const r of answer.records) {
      const row = element('tr', 'record type-' + r.type + (r.key === record.key ? ' chosen' : ''));
      row.dataset.key = r.key;
      row.append(lineCell(r));
      body.append(row);
    }
    $('context').hidden = false;
    $('context').scrollIntoView({ block: 'nearest' });
  } catch (error) {
    setStatus(error.message, true);
  } finally {
    finishRound();
  }
}

// Counts the rounds of requests answered, so that a watcher (a test, a
// screen reader's live region) can tell that the page is up to date.
function finishRound() {
  document.body.dataset.rounds = String(Number(document.body.dataset.rounds || 0) + 1);
}

// Asks for the chart, the machines and the first page of records. In
// live mode the records already shown are kept apart from new ones.
async function refresh(live) {
  if (state.busy) {
    // A change of the filters meanwhile is shown once this round ends; a
    // live round just waits for the next tick.
    if (!live) state.again = true;
    return;
  }
  state.busy = true;
  try {
    const params = selection();
    const [chart, machines, page] = await Promise.all([
      ask('chart', params), ask('machines', params), ask('records', params.concat([['limit', String(PAGE_SIZE)]])),
    ]);
    drawChart(chart);
    drawMachines(machines);
    showRecords(page, true, live);
    setStatus((live ? 'Live: ' : 'Shown at ') + formatTime(Date.now()), false);
  } catch (error) {
    setStatus(error.message, true);
  } finally {
    state.busy = false;
    if (state.again) {
      state.again = false;
      refresh(false);
    } else {
      finishRound();
    }
  }
}

async function older() {
  if (!state.next || state.busy) return;
  state.busy = true;
  try {
    const params = selection().concat([['limit', String(PAGE_SIZE)], ['before', state.next]]);
    showRecords(await ask('records', params), false, false);
  } catch (error) {
    setStatus(error.message, true);
  } finally {
    state.busy = false;
    finishRound();
  }
}

// One request round at a time, the next a second after the last ended.
function setLive(on) {
  clearTimeout(state.liveTimer);
  state.liveTimer = null;
  if (!on) return;
  const tick = async () => {
    await refresh(true);
    if ($('live').checked) state.liveTimer = setTimeout(tick, LIVE_INTERVAL_MS);
  };
  state.liveTimer = setTimeout(tick, LIVE_INTERVAL_MS);
}

function start() {
  buildTypeBoxes();
  const custom = () => {
    const isCustom = $('range').value === 'custom';
    $('from').disabled = !isCustom;
    $('to').disabled = !isCustom;
  };
  $('range').addEventListener('change', () => { custom(); if ($('range').value !== 'custom') refresh(); });
  custom();
  $('filters').addEventListener('submit', (event) => { event.preventDefault(); refresh(); });
  $('older').addEventListener('click', older);
  $('live').addEventListener('change', () => setLive($('live').checked));
  $('context-close').addEventListener('click', () => { $('context').hidden = true; });
  loadFilters().catch((error) => setStatus(error.message, true)).then(() => refresh());
}

document.addEventListener('DOMContentLoaded', start);
