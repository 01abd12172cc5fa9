// zephra-web's figures, from a browser to the line: a click's delay from
// the page to its byte (p50, p99), a browser hold's rate and the server's
// processor time per second of hold, and the server's memory idle and with
// 50 viewers connected, with a controller's click p99 while they watch.
//   ZEPHRA_WEB=build/web/zephra-web node bench/web_bench.mjs
// Uses tests/web/browser's harness and its puppeteer-core (npm ci there first).
import fs from 'node:fs';
import {
  CHARACTER_MS, Line, PASSWORD, Server, addUser, keyCentre, launchBrowser, makeConfig, now,
  openPanel, setLine, sleep,
} from '../tests/web/browser/harness.mjs';
import WebSocket from '../tests/web/browser/node_modules/ws/index.js';

const CLICKS = Number(process.env.CLICKS || 200);
const HOLD_MS = 3000;
const VIEWERS = 50;

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const status = (pid, field) => {
  const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(text.match(new RegExp(`${field}:\\s+(\\d+)`))[1]);
};
const cpuMs = (pid) => {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100; // utime + stime, 100 Hz ticks
};

// Clicks on CHOP, one at a time: the delay from the click to byte 15 on the line.
async function clickDelays(page, line) {
  const delays = [];
  for (let i = 0; i < CLICKS; ++i) {
    const started = now();
    await page.evaluate(() => document.querySelector('[aria-label="CHOP"]').click());
    await line.take(1);
    delays.push(line.bytes[line.read - 1].at - started);
    await sleep(5);
  }
  return delays;
}

async function viewers(server, count) {
  const login = await fetch(`${server.url}/api/login`, {
    method: 'POST', headers: {'Content-Type': 'application/json', Origin: server.url},
    body: JSON.stringify({user: 'vic', password: PASSWORD}),
  });
  const cookie = login.headers.get('set-cookie').split(';')[0];
  const sockets = [];
  for (let i = 0; i < count; ++i) {
    const socket = new WebSocket(`${server.url.replace('http', 'ws')}/ws`, {headers: {Origin: server.url, Cookie: cookie}});
    await new Promise((resolve, reject) => { socket.on('open', resolve); socket.on('error', reject); });
    sockets.push(socket);
  }
  return sockets;
}

const line = await Line.open();
const home = makeConfig();
setLine(home, line.device);
addUser(home, 'ann', 'controller');
addUser(home, 'vic', 'viewer');
const server = await Server.start(home);
const browser = await launchBrowser();
const pid = server.child.pid;
const rows = [];
try {
  await sleep(500);
  rows.push(['server memory, idle (VmRSS)', `${(status(pid, 'VmRSS') / 1024).toFixed(1)} MiB`]);
  const page = await openPanel(browser, server, 'ann');
  const delays = await clickDelays(page, line);
  rows.push(['click, page to byte, p50', `${percentile(delays, 50).toFixed(2)} ms`]);
  rows.push(['click, page to byte, p99', `${percentile(delays, 99).toFixed(2)} ms`]);

  const at = await keyCentre(page, 'SHIFT up');
  await page.mouse.move(at.x, at.y);
  await line.drain();
  const cpuBefore = cpuMs(pid);
  await page.mouse.down();
  await sleep(HOLD_MS);
  await page.mouse.up();
  const cpuUsed = cpuMs(pid) - cpuBefore;
  const held = await line.drain();
  const span = held.at(-1).at - held[0].at;
  rows.push(['browser hold, rate of the line', `${((100 * (held.length - 1) * CHARACTER_MS) / span).toFixed(1)} %`]);
  rows.push(['browser hold, server processor time', `${((100 * cpuUsed) / HOLD_MS).toFixed(1)} % of a core`]);

  const watching = await viewers(server, VIEWERS);
  await sleep(500);
  rows.push([`server memory, ${VIEWERS} viewers (VmRSS)`, `${(status(pid, 'VmRSS') / 1024).toFixed(1)} MiB`]);
  const watched = await clickDelays(page, line);
  rows.push([`click p99 with ${VIEWERS} viewers`, `${percentile(watched, 99).toFixed(2)} ms`]);
  for (const socket of watching) socket.close();
} finally {
  await browser.close();
  await server.stop();
  line.close();
  fs.rmSync(home, {recursive: true, force: true});
}
console.log(`Load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}, ${CLICKS} clicks`);
console.log('| figure | value |\n|---|---|');
for (const [name, value] of rows) console.log(`| ${name} | ${value} |`);
