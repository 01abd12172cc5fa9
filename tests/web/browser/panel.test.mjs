// zephra-web in a real browser: the page loaded from the real server on
// loopback, its line a pseudo-terminal whose bytes are read here.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import tls from 'node:tls';
import {
  CHARACTER_MS, Line, RawSocket, Server, addUser, keyCentre, launchBrowser, logIn, makeConfig, notice,
  now, openPanel, rendererPids, sessionCookie, setLine, sleep, zephraWeb, PASSWORD,
} from './harness.mjs';

const LEASE_MS = 400;
// The machine is shared and busy: bounds get this much on top.
const SLACK_MS = 300;

const cases = [];
const test = (name, run) => cases.push({name, run});

let line, home, server, browser;

async function setUp() {
  line = await Line.open();
  home = makeConfig();
  setLine(home, line.device);
  addUser(home, 'ann', 'controller');
  addUser(home, 'bob', 'controller');
  addUser(home, 'vic', 'viewer');
  addUser(home, 'adm', 'admin');
  server = await Server.start(home);
  browser = await launchBrowser();
}

// The repetitions of a hold that began after `began`: all its code, more
// than one, never ahead of the line's schedule (repetition n is due n
// character times after the press, and arrives after it was sent), and
// nothing once they have stopped.
async function checkHold(code, began) {
  const bytes = await line.drain();
  assert.ok(bytes.length >= 2, `the hold sent ${bytes.length} repetitions`);
  assert.deepEqual([...new Set(bytes.map((b) => b.code))], [code]);
  const allowed = (bytes.at(-1).at - began) / CHARACTER_MS + 1;
  assert.ok(bytes.length <= allowed, `${bytes.length} repetitions where the schedule allows ${allowed}`);
  assert.deepEqual(await line.drain(400), [], 'bytes after the release');
}

test('a wrong password is refused and sends nothing', async () => {
  const page = await browser.newPage();
  await page.goto(`${server.url}/`);
  await logIn(page, 'ann', 'not-the-password');
  await page.waitForFunction(() => document.querySelector('#login-form .form-error').textContent !== '');
  assert.match(await page.$eval('#login-form .form-error', (e) => e.textContent), /wrong user name or password/);
  assert.equal(await page.$('aria/CHOP'), null);
  await page.close();
  assert.deepEqual(await line.drain(), []);
});

test('a click per group, STORE then SIZE, and EXT REF cycle', async () => {
  const page = await openPanel(browser, server, 'ann');
  const clicks = [['INPUT', 14], ['SIZE', 62], ['H RNG', 1], ['MAG (VECTOR)', 31]];
  for (const [name, code] of clicks) {
    await page.click(`aria/${name}`);
    assert.deepEqual(await line.take(1), [code], name);
  }
  await page.click('aria/STORE');
  await page.click('aria/SIZE');
  assert.deepEqual(await line.take(1), [72]);
  for (let i = 0; i < 4; ++i) await page.click('aria/EXT REF');
  assert.deepEqual(await line.take(4), [90, 90, 91, 90]);
  // The keyboard as in the window: Enter on a focused arrow presses it once.
  await page.focus('aria/SHIFT up');
  await page.keyboard.press('Enter');
  assert.deepEqual(await line.take(1), [110]);
  await page.close();
  assert.deepEqual(await line.drain(), []);
});

test('mouse and touch holds repeat on the line and stop at the release', async () => {
  const page = await openPanel(browser, server, 'ann');
  let at = await keyCentre(page, 'GRAT up');
  await page.mouse.move(at.x, at.y);
  let began = now();
  await page.mouse.down();
  await sleep(500);
  await page.mouse.up();
  await checkHold(100, began);
  await page.close();

  const phone = await openPanel(browser, server, 'ann', {touch: true});
  at = await keyCentre(phone, 'SHIFT down');
  began = now();
  await phone.touchscreen.touchStart(at.x, at.y);
  await sleep(500);
  await phone.touchscreen.touchEnd();
  await checkHold(112, began);
  await phone.close();
});

test('a double-click sends its codes and beeps when BEEP is on', async () => {
  const page = await openPanel(browser, server, 'ann');
  await page.click('#options-button');
  await page.click('#beep-item');
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('BEEP on'));
  const before = await page.evaluate(() => window.playedBeeps);
  const at = await keyCentre(page, 'CURSOR left');
  await page.mouse.click(at.x, at.y, {count: 2, delay: 30});
  const bytes = (await line.drain()).map((b) => b.code);
  assert.equal(bytes.at(-1), 134, `codes ${bytes}`);
  assert.ok(bytes.slice(0, -1).length >= 1 && bytes.slice(0, -1).every((c) => c === 132), `codes ${bytes}`);
  await page.waitForFunction((n) => window.playedBeeps > n, {}, before);
  // A double tap: touch browsers send no reliable dblclick, the page tells it itself.
  const phone = await openPanel(browser, server, 'ann', {touch: true});
  const tapAt = await keyCentre(phone, 'PHASE right');
  await phone.touchscreen.tap(tapAt.x, tapAt.y);
  await phone.touchscreen.tap(tapAt.x, tapAt.y);
  const tapped = (await line.drain()).map((b) => b.code);
  assert.equal(tapped.at(-1), 124, `codes ${tapped}`);
  assert.ok(tapped.slice(0, -1).length >= 1 && tapped.slice(0, -1).every((c) => c === 122), `codes ${tapped}`);
  await phone.close();
  await page.click('#options-button');
  await page.click('#beep-item');
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('BEEP off'));
  await line.drain();
  await page.close();
});

// The help text as the window shows it: UTF-8, every line ending in CR LF.
function asShown(text) {
  const lines = text.split(/\r\n|\r|\n/);
  if (lines.at(-1) === '') lines.pop();
  return lines.map((l) => `${l}\r\n`).join('');
}

test('HELP shows the site\'s ZEPHRA.HLP as the window would, else the shipped text', async () => {
  const shipped = fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname),
    '../../../resources/ZEPHRA.HLP'), 'utf8');
  const cases = [
    {name: 'none', file: null, shown: asShown(shipped)},
    {name: 'Windows-1252, LF and lone CR lines',
      file: Buffer.concat([Buffer.from('Caf'), Buffer.from([0xe9, 0x20, 0x93]), Buffer.from('SIZE'),
        Buffer.from([0x94]), Buffer.from('\ntwo\rthree')]),
      shown: 'Café “SIZE”\r\ntwo\r\nthree\r\n'},
    {name: 'UTF-8 with CR LF', file: Buffer.from('Grüße → CHOP\r\n\r\nend\r\n'),
      shown: 'Grüße → CHOP\r\n\r\nend\r\n'},
    {name: 'a folder in its place', folder: true, shown: "CAN'T OPEN HELP FILE"},
  ];
  const helpFile = path.join(home, 'zephra', 'ZEPHRA.HLP');
  try {
    for (const {name, file, folder, shown} of cases) {
      fs.rmSync(helpFile, {recursive: true, force: true});
      if (file) fs.writeFileSync(helpFile, file);
      if (folder) fs.mkdirSync(helpFile);
      const page = await openPanel(browser, server, 'vic');
      await page.click('#help-button');
      await page.waitForFunction(() => document.getElementById('help-text').textContent !== '');
      assert.equal(await page.$eval('#help-text', (e) => e.textContent), shown, name);
      await page.close();
    }
    assert.match(server.stderr, /cannot open the help file .*ZEPHRA\.HLP: not a regular file/);
  } finally {
    fs.rmSync(helpFile, {recursive: true, force: true});
  }
});

// The lease: a hold whose page stops renewing ends within the lease and one character.
async function checkLeaseEnds(stop, name, code) {
  const page = await openPanel(browser, server, 'ann');
  const at = await keyCentre(page, name);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await line.take(20);
  const stopped = now();
  const undo = await stop(page);
  try {
    const bytes = await line.drain(LEASE_MS + SLACK_MS);
    assert.ok(bytes.every((b) => b.code === code));
    const last = bytes.length ? bytes.at(-1).at : stopped;
    assert.ok(last - stopped <= LEASE_MS + CHARACTER_MS + SLACK_MS,
      `repetitions went on for ${Math.round(last - stopped)} ms after the page stopped`);
  } finally {
    // A stopped renderer left behind would outlive the test.
    if (undo) await undo();
  }
  if (!page.isClosed()) await page.close();
  assert.deepEqual(await line.drain(), []);
}

test('a frozen page\'s hold ends by its lease', async () => {
  await checkLeaseEnds(async () => {
    const pids = rendererPids(browser);
    assert.ok(pids.length > 0, 'no renderer process found');
    for (const pid of pids) process.kill(pid, 'SIGSTOP');
    return async () => { for (const pid of pids) process.kill(pid, 'SIGCONT'); };
  }, 'PHASE left', 120);
});

test('closing the tab mid-hold ends the hold', async () => {
  await checkLeaseEnds(async (page) => { await page.close(); }, 'PHASE right', 122);
});

test('a hold in one browser refuses the other\'s keys; a viewer\'s key sends nothing', async () => {
  const other = await browser.createBrowserContext();
  const viewerContext = await browser.createBrowserContext();
  const ann = await openPanel(browser, server, 'ann');
  const bob = await openPanel(browser, server, 'bob', {context: other});
  const vic = await openPanel(browser, server, 'vic', {context: viewerContext});
  const at = await keyCentre(ann, 'GRAT down');
  await ann.mouse.move(at.x, at.y);
  await ann.mouse.down();
  await line.take(5);
  await bob.waitForFunction(() => document.getElementById('status').textContent.includes('ann holds'));
  await bob.click('aria/CHOP');
  await bob.waitForFunction(() => document.getElementById('notice').textContent.includes('ann holds GRAT down'));
  // zephra-send on the same line is refused while the hold claims it.
  const send = spawnSync(process.env.ZEPHRA_SEND, ['-p', '1', 'CHOP'],
    {env: {...process.env, XDG_CONFIG_HOME: home}, encoding: 'utf8', timeout: 10000});
  assert.notEqual(send.status, 0, `zephra-send was not refused: ${send.stdout}${send.stderr}`);
  await ann.mouse.up();
  const during = await line.drain();
  assert.ok(during.every((b) => b.code === 102), 'a refused key reached the line');

  await vic.click('aria/CHOP');
  await vic.waitForFunction(() => document.getElementById('notice').textContent.includes('viewer'));
  assert.match(await notice(vic), /viewer may not/);
  assert.deepEqual(await line.drain(), []);
  await other.close();
  await viewerContext.close();
  await ann.close();
});

test('an admin ends another client\'s hold', async () => {
  const ann = await openPanel(browser, server, 'ann');
  const adm = await openPanel(browser, server, 'adm');
  const at = await keyCentre(ann, 'CURSOR right');
  await ann.mouse.move(at.x, at.y);
  await ann.mouse.down();
  await line.take(5);
  await adm.waitForSelector('#end-hold-button', {visible: true});
  await adm.click('#end-hold-button');
  await ann.waitForFunction(() => document.getElementById('notice').textContent.includes('an admin (adm) ended the hold'));
  const bytes = await line.drain();
  assert.ok(bytes.every((b) => b.code === 130));
  await ann.mouse.up();
  assert.deepEqual(await line.drain(), [], 'the hold went on after the admin ended it');
  await ann.close();
  await adm.close();
});

test('a client that stops reading is cut off; the line and the other pages go on', async () => {
  const stalled = await RawSocket.open(server, await sessionCookie(server, 'vic'), {reading: false});
  const ann = await RawSocket.open(server, await sessionCookie(server, 'ann'));
  await ann.waitFor((m) => m.type === 'status');
  // STORE then SIZE: STORE armed and disarmed (two status messages to every
  // page) and one code on the line. The stalled client's messages pile up in
  // the server until its queue is full; until then the line takes every code.
  const BATCH = 20;
  const giveUp = now() + 90000;
  let clicked = 0;
  while (!stalled.ended) {
    assert.ok(now() < giveUp, `the stalled client was still served after ${clicked} SIZE clicks`);
    for (let i = 0; i < BATCH; ++i) {
      ann.send({type: 'click', key: 'STORE'});
      ann.send({type: 'click', key: 'SIZE'});
    }
    clicked += BATCH;
    assert.deepEqual(await line.take(BATCH, 20000), Array(BATCH).fill(72), `after ${clicked} clicks`);
    // It still writes: once the server has let it go, a write fails.
    stalled.send({type: 'renew', hold: 1});
  }
  // The page that reads is told of each change still.
  const seen = ann.messages.length;
  ann.send({type: 'click', key: 'STORE'});
  await ann.waitFor((m, i) => i >= seen && m.type === 'status' && m.storeArmed);
  ann.send({type: 'click', key: 'SIZE'});
  await ann.waitFor((m, i) => i > seen && m.type === 'status' && !m.storeArmed);
  assert.deepEqual(await line.take(1), [72]);
  assert.deepEqual(ann.messages.filter((m) => m.type !== 'status' && m.type !== 'layout'), []);
  assert.equal(ann.ended, false);
  ann.close();
  assert.deepEqual(await line.drain(), []);
});

test('bad requests are refused with a reason and send nothing', async () => {
  const page = await openPanel(browser, server, 'ann');
  const answers = await page.evaluate(async (requests) => {
    const socket = new WebSocket(`ws://${location.host}/ws`);
    const refusals = [];
    socket.addEventListener('message', (event) => {
      const message = JSON.parse(event.data);
      if (message.type === 'refused') refusals.push(message.reason);
    });
    await new Promise((resolve) => socket.addEventListener('open', resolve));
    for (const request of requests) socket.send(request);
    const deadline = Date.now() + 5000;
    while (refusals.length < requests.length && Date.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 20));
    socket.close();
    return refusals;
  }, [
    'not json',
    JSON.stringify({type: 'click', key: 'RESET'}),
    JSON.stringify({type: 'click', key: 'CHOP', pad: 'x'.repeat(600)}),
    JSON.stringify({type: 'renew', hold: 1}),
    JSON.stringify({type: 'press', key: 'CHOP', hold: 1}),
    JSON.stringify({type: 'end-hold'}),
  ]);
  assert.equal(answers.length, 6, `refusals: ${answers}`);
  const expected = [/not JSON/, /no key/, /longer than/, /has ended/, /no arrow/, /only an admin/];
  expected.forEach((reason, i) => assert.match(answers[i], reason));
  // Beyond the HTTP limits: refused before anything is read.
  const big = await fetch(`${server.url}/`, {headers: {'X-Padding': 'x'.repeat(16 * 1024)}});
  assert.equal(big.status, 413);
  await page.close();
  assert.deepEqual(await line.drain(), []);
});

test('connections beyond the limit are refused, and served again once others close', async () => {
  const url = new URL(server.url);
  const sockets = [];
  for (let i = 0; i < 130; ++i) {
    const socket = net.connect(Number(url.port), url.hostname);
    socket.on('error', () => {});
    sockets.push(socket);
  }
  await Promise.all(sockets.map((socket) => new Promise((resolve) => socket.once('connect', resolve))));
  await sleep(500); // accepted by the server
  const refused = await fetch(`${server.url}/`, {headers: {Connection: 'close'}});
  assert.equal(refused.status, 503);
  for (const socket of sockets) socket.destroy();
  let served = 0;
  for (let attempt = 0; attempt < 50 && served !== 200; ++attempt) {
    await sleep(100);
    served = (await fetch(`${server.url}/`, {headers: {Connection: 'close'}})).status;
  }
  assert.equal(served, 200);
});

test('idle HTTP connections are closed within seconds, a quiet WebSocket is not', async () => {
  const IDLE_BOUND_MS = 15000; // the server's idle time is a few seconds, its request time 30 s
  const url = new URL(server.url);
  const connect = () => new Promise((resolve) => {
    const socket = net.connect(Number(url.port), url.hostname, () => resolve(socket));
    socket.on('error', () => {});
    socket.resume(); // what comes unasked (a refusal) is read, so that its end is seen
    socket.gone = new Promise((gone) => socket.once('close', gone));
  });
  const viewer = await RawSocket.open(server, await sessionCookie(server, 'vic'));
  // One connection kept alive after a request, the others silent from the
  // start: with the WebSocket, every place the server has.
  const kept = await connect();
  kept.write(`GET /index.html HTTP/1.1\r\nHost: ${url.host}\r\n\r\n`);
  const answer = await new Promise((resolve) => kept.once('data', resolve));
  assert.match(answer.toString(), /^HTTP\/1\.1 200/);
  // A request on a connection of its own (fetch would take one it keeps).
  const freshStatus = async () => {
    const socket = await connect();
    socket.write(`GET / HTTP/1.1\r\nHost: ${url.host}\r\nConnection: close\r\n\r\n`);
    let text = '';
    socket.on('data', (data) => { text += data; });
    await socket.gone;
    return Number(text.split(' ')[1]);
  };
  const silent = [];
  for (let i = 0; i < 126; ++i) silent.push(await connect());
  await sleep(500); // accepted by the server
  assert.equal(await freshStatus(), 503);
  const opened = now();
  const all = [kept, ...silent];
  const closedInTime = await Promise.race([
    Promise.all(all.map((socket) => socket.gone)).then(() => true),
    sleep(IDLE_BOUND_MS).then(() => false),
  ]);
  const open = all.filter((socket) => !socket.destroyed).length;
  for (const socket of all) socket.destroy();
  assert.ok(closedInTime, `${open} idle connections still open after ${Math.round(now() - opened)} ms`);
  // Their places are free without anyone else closing anything.
  assert.equal(await freshStatus(), 200);
  viewer.send({type: 'renew', hold: 1});
  assert.match((await viewer.waitFor((m) => m.type === 'refused')).reason, /has ended/);
  viewer.close();
});

// A WebSocket handshake by hand: the status the server answers with.
function upgrade(headers, to = server) {
  return new Promise((resolve, reject) => {
    const url = new URL(to.url);
    const request = http.request({
      host: url.hostname, port: url.port, path: '/ws',
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64'), ...headers,
      },
    });
    request.on('upgrade', (response, socket) => { socket.destroy(); resolve(101); });
    request.on('response', (response) => { response.resume(); resolve(response.statusCode); });
    request.on('error', reject);
    request.end();
  });
}

test('a forged Origin, a missing cookie and a null Origin are refused', async () => {
  const login = await fetch(`${server.url}/api/login`, {
    method: 'POST', headers: {'Content-Type': 'application/json', Origin: server.url},
    body: JSON.stringify({user: 'ann', password: PASSWORD}),
  });
  assert.equal(login.status, 200);
  const cookie = login.headers.get('set-cookie');
  assert.match(cookie, /HttpOnly/);
  assert.match(cookie, /SameSite=Strict/);
  const session = cookie.split(';')[0];
  assert.match(session, /^zephra-session=[0-9a-f]{64}$/);
  assert.equal(await upgrade({Origin: server.url, Cookie: session}), 101);
  assert.equal(await upgrade({Origin: 'http://evil.example', Cookie: session}), 403);
  assert.equal(await upgrade({Origin: 'null', Cookie: session}), 403);
  assert.equal(await upgrade({Cookie: session}), 403);
  assert.equal(await upgrade({Origin: server.url}), 401);
  assert.equal(await upgrade({Origin: server.url, Cookie: 'zephra-session=' + '0'.repeat(64)}), 401);
  const forgedLogin = await fetch(`${server.url}/api/login`, {
    method: 'POST', headers: {'Content-Type': 'application/json', Origin: 'http://evil.example'},
    body: JSON.stringify({user: 'ann', password: PASSWORD}),
  });
  assert.equal(forgedLogin.status, 403);
  assert.deepEqual(await line.drain(), []);
});

test('a removed user\'s session is refused from its next request on', async () => {
  addUser(home, 'dan', 'controller');
  const login = await fetch(`${server.url}/api/login`, {
    method: 'POST', headers: {'Content-Type': 'application/json', Origin: server.url},
    body: JSON.stringify({user: 'dan', password: PASSWORD}),
  });
  assert.equal(login.status, 200);
  const session = login.headers.get('set-cookie').split(';')[0];
  const me = () => fetch(`${server.url}/api/me`, {headers: {Cookie: session}});
  assert.equal((await me()).status, 200);
  const removed = zephraWeb(home, ['--remove-user', 'dan']);
  assert.equal(removed.status, 0, removed.stderr);
  assert.equal((await me()).status, 401);
  assert.equal(await upgrade({Origin: server.url, Cookie: session}), 401);
});

test('a login unused for --session-idle seconds is refused; one in use stays', async () => {
  const IDLE_S = 4;
  const idleHome = makeConfig();
  setLine(idleHome, line.device);
  addUser(idleHome, 'ann', 'controller');
  const brief = await Server.start(idleHome, ['--session-idle', String(IDLE_S)]);
  const context = await browser.createBrowserContext();
  try {
    const page = await openPanel(browser, brief, 'ann', {context});
    const cookie = await sessionCookie(brief, 'ann');
    const me = async () => (await fetch(`${brief.url}/api/me`, {headers: {Cookie: cookie}})).status;
    // Used every quarter of a second for longer than the idle time: still valid.
    for (const end = now() + (IDLE_S + 1) * 1000; now() < end; await sleep(250))
      assert.equal(await me(), 200);
    assert.equal(await upgrade({Origin: brief.url, Cookie: cookie}, brief), 101);
    // The page's own login has not been used since its WebSocket connected.
    await page.reload();
    await page.waitForSelector('#login-form', {visible: true});
    await sleep((IDLE_S + 2) * 1000);
    assert.equal(await upgrade({Origin: brief.url, Cookie: cookie}, brief), 401);
    assert.equal(await me(), 401);
  } finally {
    await context.close();
    await brief.stop();
    await line.drain(); // its closing command
  }
});

test('with no user yet, the printed link makes the first admin once', async () => {
  const emptyHome = makeConfig();
  setLine(emptyHome, line.device);
  const fresh = await Server.start(emptyHome);
  const context = await browser.createBrowserContext();
  try {
    const link = fresh.printed.join('\n').match(/first admin at (\S+#setup=[0-9a-f]{64})/);
    assert.ok(link, fresh.printed.join('\n'));
    const page = await context.newPage();
    await page.goto(`${fresh.url}/`);
    await page.waitForSelector('#login-form', {visible: true}); // no link, no setup form
    await page.goto(link[1]);
    await page.reload();
    await page.waitForSelector('#setup-form input[name=user]', {visible: true});
    await page.type('#setup-form input[name=user]', 'root-admin');
    await page.type('#setup-form input[name=password]', PASSWORD);
    await page.type('#setup-form input[name=again]', PASSWORD);
    await page.click('#setup-form button[type=submit]');
    await page.waitForSelector('aria/CHOP');
    const again = await fetch(`${fresh.url}/api/setup`, {
      method: 'POST', headers: {'Content-Type': 'application/json', Origin: fresh.url},
      body: JSON.stringify({token: link[1].split('setup=')[1], user: 'mallory', password: PASSWORD}),
    });
    assert.equal(again.status, 403);
    const users = fs.readFileSync(path.join(emptyHome, 'zephra', 'web-users'), 'utf8');
    assert.match(users, /^root-admin admin \$argon2id\$/m);
    assert.doesNotMatch(users, /mallory|seven-apples/);
  } finally {
    await context.close();
    await fresh.stop();
    await line.drain(); // its closing command
  }
});

test('HTTPS with the generated certificate, checked by its fingerprint', async () => {
  const secureHome = makeConfig();
  setLine(secureHome, line.device);
  addUser(secureHome, 'ann', 'admin');
  const secure = await Server.start(secureHome, ['--https']);
  try {
    assert.match(secure.url, /^https:/);
    const printed = secure.printed.join('\n').match(/SHA-256 fingerprint ([0-9A-F:]{95})/);
    assert.ok(printed, secure.printed.join('\n'));
    const keyFile = path.join(secureHome, 'zephra', 'web-key.pem');
    assert.equal(fs.statSync(keyFile).mode & 0o777, 0o600);
    const url = new URL(secure.url);
    const fingerprint = await new Promise((resolve, reject) => {
      const socket = tls.connect({host: url.hostname, port: Number(url.port), rejectUnauthorized: false}, () => {
        resolve(socket.getPeerCertificate().fingerprint256);
        socket.end();
      });
      socket.on('error', reject);
    });
    assert.equal(fingerprint, printed[1]);
    const trusting = await launchBrowser([`--ignore-certificate-errors`]);
    try {
      const page = await openPanel(trusting, secure, 'ann');
      const cookies = await page.cookies();
      assert.ok(cookies.some((c) => c.name === '__Host-zephra-session' && c.secure && c.httpOnly));
      await page.click('aria/CHOP');
      assert.deepEqual(await line.take(1), [15]);
    } finally {
      await trusting.close();
    }
  } finally {
    await secure.stop();
    await line.drain();
  }
});

test('SIGTERM mid-hold ends the hold, sends the closing command last and exits 0', async () => {
  const page = await openPanel(browser, server, 'ann');
  const at = await keyCentre(page, 'SHIFT up');
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await line.take(5);
  const {code} = await server.stop();
  assert.equal(code, 0);
  const bytes = (await line.drain()).map((b) => b.code);
  assert.equal(bytes.at(-1), 70, `codes ${bytes.slice(-5)}`);
  assert.ok(bytes.slice(0, -1).every((c) => c === 110));
});

let failed = 0;
try {
  await setUp();
  // ZEPHRA_WEB_TESTS=regex runs only the cases whose names match.
  const only = new RegExp(process.env.ZEPHRA_WEB_TESTS || '');
  for (const {name, run} of cases.filter((c) => only.test(c.name))) {
    try {
      await run();
      console.log(`PASS   ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`FAIL!  ${name}\n    ${error.stack}`);
      await line.drain();
    }
  }
} finally {
  if (browser) await browser.close();
  if (server) await server.stop();
  if (line) line.close();
  if (home) fs.rmSync(home, {recursive: true, force: true});
}
if (failed) console.log(`server's standard error:\n${server.stderr}`);
process.exit(failed ? 1 : 0);
