// zephra-web's figures, from a browser to the line: a click's delay from
// the page to its byte (p50, p99), a browser hold's rate and the server's
// processor time per second of hold, and the server's memory idle and with
// 50 viewers connected, with a controller's click p99 while they watch.
//   ZEPHRA_WEB=build/web/zephra-web node bench/web_bench.mjs
// With WINDOW_RESULTS=file, the window's figures from that Google Benchmark
// output stand beside them, with the goals (bench/side_by_side.sh).
// Uses tests/web/browser's harness and its puppeteer-core (npm ci there first).
import fs from 'node:fs';
import {
  CHARACTER_MS, Line, Server, addUser, keyCentre, launchBrowser, makeConfig, now, openPanel,
  sessionCookie, setLine, sleep,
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
  const cookie = await sessionCookie(server, 'vic');
  const sockets = [];
  for (let i = 0; i < count; ++i) {
    const socket = new WebSocket(`${server.url.replace('http', 'ws')}/ws`, {headers: {Origin: server.url, Cookie: cookie}});
    await new Promise((resolve, reject) => { socket.on('open', resolve); socket.on('error', reject); });
    sockets.push(socket);
  }
  return sockets;
}

// The window's figures: the medians of BM_HeldKey_ClickDelay and BM_HeldKey_Rate.
function windowFigures(file) {
  const runs = JSON.parse(fs.readFileSync(file, 'utf8')).benchmarks;
  const median = (name) => {
    const of = runs.filter((r) => r.run_name.split('/')[0] === name);
    const found = of.find((r) => r.aggregate_name === 'median') || of[0];
    if (!found) throw new Error(`${file} has no ${name}`);
    return found;
  };
  const click = median('BM_HeldKey_ClickDelay');
  const hold = median('BM_HeldKey_Rate');
  return {
    clickP50: click.p50_us / 1000, clickP99: click.p99_us / 1000,
    holdRate: (100 * hold.items_per_second * CHARACTER_MS) / 1000, holdCpu: hold.cpu_pct,
  };
}

const line = await Line.open();
const home = makeConfig();
setLine(home, line.device);
addUser(home, 'ann', 'controller');
addUser(home, 'vic', 'viewer');
const server = await Server.start(home);
const browser = await launchBrowser();
const pid = server.child.pid;
const web = {};
try {
  await sleep(500);
  web.idleMiB = status(pid, 'VmRSS') / 1024;
  const page = await openPanel(browser, server, 'ann');
  const delays = await clickDelays(page, line);
  web.clickP50 = percentile(delays, 50);
  web.clickP99 = percentile(delays, 99);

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
  web.holdRate = (100 * (held.length - 1) * CHARACTER_MS) / span;
  web.holdCpu = (100 * cpuUsed) / HOLD_MS;

  const watching = await viewers(server, VIEWERS);
  await sleep(500);
  web.viewersMiB = status(pid, 'VmRSS') / 1024;
  const watched = await clickDelays(page, line);
  web.viewersClickP99 = percentile(watched, 99);
  for (const socket of watching) socket.close();
} finally {
  await browser.close();
  await server.stop();
  line.close();
  fs.rmSync(home, {recursive: true, force: true});
}

const ms = (value) => `${value.toFixed(2)} ms`;
const pct = (value) => `${value.toFixed(1)} %`;
const mib = (value) => `${value.toFixed(1)} MiB`;
const met = (ok) => (ok ? 'yes' : 'NO');
console.log(`Load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}, ${CLICKS} clicks`);
if (!process.env.WINDOW_RESULTS) {
  console.log('| figure | value |\n|---|---|');
  console.log(`| server memory, idle (VmRSS) | ${mib(web.idleMiB)} |`);
  console.log(`| click, page to byte, p50 | ${ms(web.clickP50)} |`);
  console.log(`| click, page to byte, p99 | ${ms(web.clickP99)} |`);
  console.log(`| browser hold, rate of the line | ${pct(web.holdRate)} |`);
  console.log(`| browser hold, server processor time | ${pct(web.holdCpu)} of a core |`);
  console.log(`| server memory, ${VIEWERS} viewers (VmRSS) | ${mib(web.viewersMiB)} |`);
  console.log(`| click p99 with ${VIEWERS} viewers | ${ms(web.viewersClickP99)} |`);
} else {
  const desktop = windowFigures(process.env.WINDOW_RESULTS);
  const cpuRatio = web.holdCpu / desktop.holdCpu;
  console.log('| figure | browser (zephra-web) | window | goal | met |\n|---|---|---|---|---|');
  console.log(`| click to byte, p50 | ${ms(web.clickP50)} | ${ms(desktop.clickP50)} | | |`);
  console.log(`| click to byte, p99 | ${ms(web.clickP99)} | ${ms(desktop.clickP99)} | ≤ 2 × the window's (${(web.clickP99 / desktop.clickP99).toFixed(1)} ×) and < 20 ms | ${met(web.clickP99 <= 2 * desktop.clickP99 && web.clickP99 < 20)} |`);
  console.log(`| held arrow, rate of the line | ${pct(web.holdRate)} | ${pct(desktop.holdRate)} | browser ≥ 99 % | ${met(web.holdRate >= 99)} |`);
  console.log(`| held arrow, processor time | ${pct(web.holdCpu)} of a core | ${pct(desktop.holdCpu)} of a core | ≤ 1.2 × the window's (${cpuRatio.toFixed(2)} ×) | ${met(cpuRatio <= 1.2)} |`);
  console.log(`| memory idle (VmRSS) | ${mib(web.idleMiB)} | | | |`);
  console.log(`| memory with ${VIEWERS} viewers (VmRSS) | ${mib(web.viewersMiB)} | | | |`);
  console.log(`| click p99 with ${VIEWERS} viewers watching | ${ms(web.viewersClickP99)} | | | |`);
}
