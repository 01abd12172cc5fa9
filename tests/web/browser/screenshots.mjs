// The page's pictures for the README, at a desktop's and a phone's width:
//   ZEPHRA_WEB=build/web/zephra-web node tests/web/browser/screenshots.mjs docs/
import fs from 'node:fs';
import path from 'node:path';
import {Line, Server, addUser, launchBrowser, makeConfig, openPanel, setLine} from './harness.mjs';

const folder = process.argv[2] || '.';
const line = await Line.open();
const home = makeConfig();
setLine(home, line.device);
addUser(home, 'ann', 'controller');
const server = await Server.start(home);
const browser = await launchBrowser();
try {
  for (const [name, width, height, touch, dark] of [
    ['web-desktop.png', 1100, 620, false, false], ['web-phone.png', 390, 520, true, true]]) {
    const shown = await openPanel(browser, server, 'ann', {touch});
    await shown.setViewport({width, height, hasTouch: touch, isMobile: touch, deviceScaleFactor: 1});
    await shown.emulateMediaFeatures([{name: 'prefers-color-scheme', value: dark ? 'dark' : 'light'}]);
    await shown.screenshot({path: path.join(folder, name)});
  }
} finally {
  await browser.close();
  await server.stop();
  line.close();
  fs.rmSync(home, {recursive: true, force: true});
}
