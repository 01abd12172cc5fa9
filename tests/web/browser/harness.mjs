// What the browser tests stand on: the instrument's line on a real
// pseudo-terminal, the real zephra-web on loopback with users of each role,
// and Debian's chromium driven by puppeteer-core.
import {spawn, spawnSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import puppeteer from 'puppeteer-core';

const here = path.dirname(new URL(import.meta.url).pathname);
export const PROGRAM = process.env.ZEPHRA_WEB;
export const PASSWORD = 'seven-apples-in-a-row';
export const CHARACTER_MS = 10 / 9.6; // one character at 9600 baud, 8N1
export const now = () => Number(process.hrtime.bigint()) / 1e6; // CLOCK_MONOTONIC, ms

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Bytes as they arrive on the line, each with its arrival time (ms).
export class Line {
  static async open() {
    const child = spawn('python3', [path.join(here, 'pty_line.py')], {stdio: ['pipe', 'pipe', 'inherit']});
    const lines = readline.createInterface({input: child.stdout});
    const line = new Line(child);
    line.device = await new Promise((resolve) => lines.once('line', resolve));
    lines.on('line', (text) => {
      const [ns, byte] = text.split(' ');
      line.bytes.push({code: Number(byte), at: Number(BigInt(ns)) / 1e6});
      for (const wake of line.waiting.splice(0)) wake();
    });
    return line;
  }

  constructor(child) {
    this.child = child;
    this.bytes = [];
    this.read = 0;
    this.waiting = [];
  }

  // The next `count` bytes (their codes), or fails after the timeout.
  async take(count, timeoutMs = 5000) {
    const deadline = now() + timeoutMs;
    while (this.bytes.length - this.read < count) {
      const left = deadline - now();
      if (left <= 0) throw new Error(`expected ${count} bytes on the line, got ${this.bytes.length - this.read}`);
      await new Promise((resolve) => {
        this.waiting.push(resolve);
        setTimeout(resolve, left);
      });
    }
    const taken = this.bytes.slice(this.read, this.read + count);
    this.read += count;
    return taken.map((b) => b.code);
  }

  // Everything that arrives until the line has been quiet for `quietMs`
  // (at most `longestMs` of it: a line that never goes quiet is a failure).
  async drain(quietMs = 300, longestMs = 10000) {
    let seen = -1;
    const deadline = now() + longestMs;
    while (seen !== this.bytes.length) {
      if (now() > deadline) throw new Error(`the line did not go quiet within ${longestMs} ms`);
      seen = this.bytes.length;
      await sleep(quietMs);
    }
    const taken = this.bytes.slice(this.read);
    this.read = this.bytes.length;
    return taken;
  }

  close() { this.child.stdin.end(); }
}

// A configuration folder for one instrument: its line on COM1 and BEEP off.
export function makeConfig() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zephra-web-test-'));
  fs.mkdirSync(path.join(home, 'zephra'), {mode: 0o700});
  return home;
}

export function setLine(home, device) {
  fs.writeFileSync(path.join(home, 'zephra', 'ports.conf'), `COM1 = ${device}\n`);
  fs.writeFileSync(path.join(home, 'zephra', 'ZEPHRA.SET'), Buffer.from([1, 0, 0, 0]));
}

export function zephraWeb(home, args, input) {
  return spawnSync(PROGRAM, args, {env: {...process.env, XDG_CONFIG_HOME: home}, input, encoding: 'utf8'});
}

export function addUser(home, name, role) {
  const result = zephraWeb(home, ['--add-user', name, '--role', role], `${PASSWORD}\n`);
  if (result.status !== 0) throw new Error(`--add-user ${name}: ${result.stderr}`);
}

// The running server; its address and what it printed at start.
export class Server {
  static async start(home, extra = []) {
    const child = spawn(PROGRAM, ['--listen', '127.0.0.1:0', ...extra], {
      env: {...process.env, XDG_CONFIG_HOME: home},
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const server = new Server(child);
    child.stderr.on('data', (data) => { server.stderr += data; });
    const lines = readline.createInterface({input: child.stdout});
    lines.on('line', (line) => server.printed.push(line));
    server.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({code, signal})));
    const deadline = now() + 20000;
    while (!server.url) {
      const serving = server.printed.map((l) => l.match(/serving (\S+)/)).find(Boolean);
      if (serving) server.url = serving[1].replace(/\/$/, '');
      else if (now() > deadline) throw new Error(`zephra-web did not start: ${server.stderr}`);
      else await sleep(50);
    }
    return server;
  }

  constructor(child) {
    this.child = child;
    this.printed = [];
    this.stderr = '';
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    return this.exited;
  }
}

// Logs `user` in without a page; the session's cookie ("name=token").
export async function sessionCookie(server, user) {
  const login = await fetch(`${server.url}/api/login`, {
    method: 'POST', headers: {'Content-Type': 'application/json', Origin: server.url},
    body: JSON.stringify({user, password: PASSWORD}),
  });
  if (login.status !== 200) throw new Error(`login of ${user}: ${login.status}`);
  return login.headers.get('set-cookie').split(';')[0];
}

// A WebSocket spoken by hand, as a page would with the session's cookie:
// it sends text frames and collects the server's messages, or reads nothing
// at all (`reading: false`), as a client whose network has stalled.
export class RawSocket {
  static open(server, cookie, {reading = true} = {}) {
    const url = new URL(server.url);
    return new Promise((resolve, reject) => {
      const request = http.request({
        host: url.hostname, port: url.port, path: '/ws',
        headers: {
          Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
          'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64'),
          Origin: server.url, Cookie: cookie,
        },
      });
      request.on('upgrade', (response, socket, head) => resolve(new RawSocket(socket, head, reading)));
      request.on('response', (response) => {
        response.resume();
        reject(new Error(`the upgrade was answered ${response.statusCode}`));
      });
      request.on('error', reject);
      request.end();
    });
  }

  constructor(socket, head, reading) {
    this.socket = socket;
    this.unread = head;
    this.messages = [];
    this.waiting = [];
    this.ended = false;
    socket.on('error', () => {});
    socket.once('close', () => { this.ended = true; this.wake(); });
    if (reading) {
      socket.on('data', (data) => this.received(data));
      this.received(Buffer.alloc(0));
    } else {
      socket.pause();
    }
  }

  // Server frames are unmasked; only text frames are kept.
  received(data) {
    this.unread = Buffer.concat([this.unread, data]);
    for (;;) {
      if (this.unread.length < 2) break;
      let length = this.unread[1] & 0x7f;
      let at = 2;
      if (length === 126) {
        if (this.unread.length < 4) break;
        length = this.unread.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (this.unread.length < 10) break;
        length = Number(this.unread.readBigUInt64BE(2));
        at = 10;
      }
      if (this.unread.length < at + length) break;
      if ((this.unread[0] & 0x0f) === 1) this.messages.push(JSON.parse(this.unread.subarray(at, at + length)));
      this.unread = this.unread.subarray(at + length);
    }
    this.wake();
  }

  wake() { for (const wake of this.waiting.splice(0)) wake(); }

  send(message) {
    const payload = Buffer.from(JSON.stringify(message));
    const mask = crypto.randomBytes(4);
    const header = payload.length < 126
      ? Buffer.from([0x81, 0x80 | payload.length])
      : Buffer.from([0x81, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
    const masked = payload.map((byte, i) => byte ^ mask[i % 4]);
    if (!this.socket.destroyed) this.socket.write(Buffer.concat([header, mask, masked]));
  }

  // The first message collected that `matches`, or fails after the timeout.
  async waitFor(matches, timeoutMs = 10000) {
    const deadline = now() + timeoutMs;
    for (;;) {
      const found = this.messages.find(matches);
      if (found) return found;
      const left = deadline - now();
      if (left <= 0 || this.ended) throw new Error(`no such message among ${this.messages.length}`);
      await new Promise((resolve) => {
        this.waiting.push(resolve);
        setTimeout(resolve, left);
      });
    }
  }

  close() { this.socket.destroy(); }
}

const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-renderer-backgrounding', '--disable-background-timer-throttling',
  '--autoplay-policy=no-user-gesture-required'];

export async function launchBrowser(extraFlags = []) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [...FLAGS, ...extraFlags],
    acceptInsecureCerts: extraFlags.includes('--ignore-certificate-errors'),
  });
}

// A page of the server, logged in as `user`, with the panel drawn; beeps
// played by the page are counted in window.playedBeeps.
// Each page has a browser context of its own (no cookie shared) unless given one.
export async function openPanel(browser, server, user, {context, touch} = {}) {
  const own = context ? null : await browser.createBrowserContext();
  const page = await (context || own).newPage();
  page.setDefaultTimeout(10000);
  if (own) {
    // Closing the page closes its context, and the connections the browser keeps open for it.
    const close = page.close.bind(page);
    page.close = async (...args) => { await close(...args); await own.close(); };
  }
  if (touch) await page.setViewport({width: 390, height: 844, hasTouch: true, isMobile: true});
  await page.evaluateOnNewDocument(() => {
    window.playedBeeps = 0;
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...args) {
      window.playedBeeps += 1;
      return start.apply(this, args);
    };
  });
  await page.goto(`${server.url}/`);
  await logIn(page, user, PASSWORD);
  await page.waitForSelector('aria/CHOP');
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('COM1:'));
  return page;
}

export async function logIn(page, user, password) {
  await page.waitForSelector('#login-form input[name=user]', {visible: true});
  await page.type('#login-form input[name=user]', user);
  await page.type('#login-form input[name=password]', password);
  await page.click('#login-form button[type=submit]');
}

export async function keyCentre(page, name) {
  const key = await page.waitForSelector(`aria/${name}`);
  const box = await key.boundingBox();
  return {x: box.x + box.width / 2, y: box.y + box.height / 2};
}

export async function notice(page) {
  return page.$eval('#notice', (element) => element.textContent);
}

// The processes of a browser's renderers (descendants of the browser with --type=renderer).
export function rendererPids(browser) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), ppid);
    } catch { /* gone meanwhile */ }
  }
  const root = browser.process().pid;
  const descends = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p)) if (p === root) return true;
    return false;
  };
  return [...parents.keys()].filter((pid) => {
    if (!descends(pid)) return false;
    try {
      return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
    } catch {
      return false;
    }
  });
}
