// The page: logs in (or makes the first admin), then shows the panel and
// keeps it live over the WebSocket.
import {beep} from './beep.js';
import {Connection} from './connection.js';
import {Panel} from './panel.js';

const $ = (id) => document.getElementById(id);
const views = ['login-view', 'setup-view', 'panel-view'];

function show(view) {
  for (const id of views) $(id).hidden = id !== view;
}

async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(body),
    credentials: 'same-origin',
  });
  let answer = {};
  try {
    answer = await response.json();
  } catch {
    answer = {error: `the server answered ${response.status}`};
  }
  return {ok: response.ok, answer};
}

function formOf(id, submit) {
  const form = $(id);
  const error = form.querySelector('.form-error');
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    error.textContent = '';
    const button = form.querySelector('button[type=submit]');
    button.disabled = true;
    try {
      error.textContent = (await submit(new FormData(form))) || '';
    } finally {
      button.disabled = false;
    }
  });
}

formOf('login-form', async (data) => {
  const {ok, answer} = await post('/api/login', {user: data.get('user'), password: data.get('password')});
  if (!ok) return answer.error;
  startPanel();
  return '';
});

formOf('setup-form', async (data) => {
  if (data.get('password') !== data.get('again')) return 'The passwords differ.';
  const token = new URLSearchParams(location.hash.slice(1)).get('setup') || '';
  const {ok, answer} = await post('/api/setup', {token, user: data.get('user'), password: data.get('password')});
  if (!ok) return answer.error;
  history.replaceState(null, '', '/');
  startPanel();
  return '';
});

let connection = null;
let panel = null;
let status = null;

function portName(port) {
  return port >= 1 && port <= 4 ? `COM${port}:` : 'no port';
}

function statusLine(s) {
  const parts = [`${portName(s.port)} ${s.device || ''}`.trim(), `BEEP ${s.beep ? 'on' : 'off'}`];
  if (s.holder) parts.push(s.holdIsYours ? `you hold ${s.heldKey || 'an arrow'}` : `${s.holder} holds ${s.heldKey || 'the line'}`);
  else parts.push('line free');
  if (s.busy) parts.push('waiting for the line');
  if (s.failure) parts.push(`${s.failure}: ${s.failureReason}`);
  if (s.role === 'viewer') parts.push('viewer: watching only');
  return parts.join(' \u00b7 ');
}

function showStatus(s) {
  status = s;
  $('status').textContent = statusLine(s);
  $('who').textContent = `${s.user} (${s.role})`;
  $('beep-item').setAttribute('aria-checked', String(s.beep));
  for (const item of document.querySelectorAll('[data-port]'))
    item.setAttribute('aria-checked', String(Number(item.dataset.port) === s.port));
  $('end-hold-button').hidden = !(s.role === 'admin' && s.holder && !s.holdIsYours);
  panel.showArmed(s);
}

function showBox(message) {
  $('box-title').textContent = message.title;
  $('box-message').textContent = message.message;
  $('box-details').textContent = message.details;
  $('box-more').hidden = !message.details;
  if (!$('box').open) $('box').showModal();
}

function startPanel() {
  show('panel-view');
  if (connection) connection.close();
  connection = new Connection({
    layout: (layout) => panel.draw(layout),
    status: showStatus,
    refused: (message) => {
      // A renewal already on its way when the server ended the hold is
      // refused; the page has shown why the hold ended, which says more.
      if (/^hold \d+ has ended$/.test(message.reason) && !connection.hold) return;
      $('notice').textContent = message.reason;
    },
    'hold-ended': (message) => {
      panel.holdEnded();
      $('notice').textContent = `Hold ended: ${message.why}`;
    },
    box: showBox,
    beep: () => beep(),
    closed: () => {
      $('notice').textContent = 'The connection to the server closed. Reload the page to connect again.';
      panel.holdEnded();
    },
  });
  panel = new Panel($('panel'), connection);
  $('notice').textContent = '';
  connection.open();
}

function setUpMenus() {
  const menu = $('options-menu');
  const button = $('options-button');
  const setOpen = (open) => {
    menu.hidden = !open;
    button.setAttribute('aria-expanded', String(open));
    if (open) menu.querySelector('button').focus();
  };
  button.addEventListener('click', () => setOpen(menu.hidden));
  menu.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') { setOpen(false); button.focus(); }
  });
  $('beep-item').addEventListener('click', () => { connection.switchBeep(); setOpen(false); });
  for (const item of document.querySelectorAll('[data-port]'))
    item.addEventListener('click', () => { connection.choosePort(Number(item.dataset.port)); setOpen(false); });
  document.addEventListener('pointerdown', (event) => {
    if (!menu.hidden && !menu.contains(event.target) && event.target !== button) setOpen(false);
  });
  $('help-button').addEventListener('click', async () => {
    if (!$('help-text').textContent) {
      const response = await fetch('/help.txt');
      $('help-text').textContent = response.ok ? await response.text() : "CAN'T OPEN HELP FILE";
    }
    $('help').showModal();
  });
  $('end-hold-button').addEventListener('click', () => connection.endHold());
  $('logout-button').addEventListener('click', async () => {
    await post('/api/logout', {});
    if (connection) connection.close();
    connection = null;
    show('login-view');
  });
}

async function boot() {
  setUpMenus();
  const response = await fetch('/api/me', {credentials: 'same-origin'});
  if (response.ok) {
    startPanel();
    return;
  }
  const answer = await response.json().catch(() => ({}));
  show(answer.setup && location.hash.includes('setup=') ? 'setup-view' : 'login-view');
}

boot();
