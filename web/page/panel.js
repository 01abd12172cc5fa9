// The panel drawn from the server's layout (the window's groups, keys and
// labels in twips), and the keys' input: clicks, holds with mouse, pen and
// touch, double-clicks detected here, and the keyboard as in the window.
import {unlockAudio} from './beep.js';

// Two presses of one arrow this close in time and place are a double-click.
const DOUBLE_MS = 500;
const DOUBLE_SLOP_PX = 16;

const percent = (part, whole) => `${(100 * part) / whole}%`;

function place(element, rect, within) {
  const [left, top, width, height] = rect;
  element.style.left = percent(left, within[2]);
  element.style.top = percent(top, within[3]);
  element.style.width = percent(width, within[2]);
  element.style.height = percent(height, within[3]);
}

export class Panel {
  constructor(root, connection) {
    this.root = root;
    this.connection = connection;
    this.lastRelease = null; // {key, time, x, y}
    this.holding = null; // {key, pointerId, button}
    this.buttons = new Map();
    root.addEventListener('contextmenu', (event) => event.preventDefault());
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') this.endHold();
    });
    window.addEventListener('pagehide', () => this.endHold());
    window.addEventListener('blur', () => this.endHold());
  }

  draw(layout) {
    const form = [0, 0, layout.form[2], layout.form[3]];
    this.root.replaceChildren();
    this.root.style.aspectRatio = `${form[2]} / ${form[3]}`;
    const groups = new Map();
    for (const frame of layout.frames) {
      const group = document.createElement('div');
      group.className = 'group';
      group.setAttribute('role', 'group');
      group.setAttribute('aria-label', frame.caption);
      place(group, frame.rect, form);
      const caption = document.createElement('span');
      caption.className = 'caption';
      caption.textContent = frame.caption;
      caption.setAttribute('aria-hidden', 'true');
      group.append(caption);
      groups.set(frame.group, {element: group, rect: frame.rect});
      this.root.append(group);
    }
    for (const label of layout.labels) {
      const text = document.createElement('span');
      text.className = 'label';
      text.textContent = label.text;
      const group = groups.get(label.group);
      place(text, label.rect, group.rect);
      group.element.append(text);
    }
    // Made in the window's reading order, so Tab goes through them as there.
    const entries = new Map();
    for (const key of layout.keys) entries.set(key.name, {...key, arrow: false});
    for (const arrow of layout.arrows) entries.set(arrow.name, {...arrow, arrow: true});
    for (const name of layout.order) {
      const entry = entries.get(name);
      const group = groups.get(entry.group);
      const button = entry.arrow ? this.arrow(entry) : this.pushKey(entry);
      place(button, entry.rect, group.rect);
      group.element.append(button);
      this.buttons.set(name, button);
    }
  }

  makeButton(entry, className) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = className;
    button.setAttribute('aria-label', entry.name);
    return button;
  }

  pushKey(key) {
    const button = this.makeButton(key, 'key');
    button.textContent = key.caption;
    button.addEventListener('pointerdown', () => unlockAudio());
    button.addEventListener('click', () => this.connection.click(key.name));
    return button;
  }

  arrow(arrow) {
    const button = this.makeButton(arrow, `arrow ${arrow.direction}`);
    const name = arrow.name;
    button.addEventListener('pointerdown', (event) => this.pointerDown(event, button, name));
    const up = (event) => {
      if (this.holding && this.holding.pointerId === event.pointerId) this.endHold(event);
    };
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('lostpointercapture', up);
    // Pointers and keys are handled below; the click that follows is not another press.
    button.addEventListener('click', (event) => event.preventDefault());
    button.addEventListener('keydown', (event) => this.keyDown(event, button, name));
    button.addEventListener('keyup', (event) => {
      if (event.key === ' ') {
        event.preventDefault();
        if (this.holding && this.holding.pointerId === 'key') this.endHold();
      }
    });
    return button;
  }

  pointerDown(event, button, name) {
    if (event.button !== 0) return;
    event.preventDefault(); // no focus by a click, no text selection, no long-press menu
    unlockAudio();
    button.setPointerCapture(event.pointerId);
    const last = this.lastRelease;
    const now = performance.now();
    if (last && last.key === name && now - last.time < DOUBLE_MS
        && Math.hypot(event.clientX - last.x, event.clientY - last.y) < DOUBLE_SLOP_PX) {
      this.lastRelease = null;
      this.connection.doubleClick(name);
      return; // the second press of a double-click is not a press
    }
    this.startHold(button, name, event.pointerId, event.clientX, event.clientY);
  }

  keyDown(event, button, name) {
    if (event.key === ' ') {
      event.preventDefault();
      if (!event.repeat && !this.holding) this.startHold(button, name, 'key', 0, 0);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (!event.repeat) this.connection.click(name);
    }
  }

  startHold(button, name, pointerId, x, y) {
    this.endHold();
    this.holding = {name, button, pointerId, x, y};
    button.classList.add('held');
    this.connection.press(name);
  }

  endHold(event) {
    if (!this.holding) return;
    const {name, button, x, y} = this.holding;
    this.holding = null;
    button.classList.remove('held');
    this.connection.release();
    if (event) this.lastRelease = {key: name, time: performance.now(), x, y};
  }

  // The hold ended on the server's side (a lease ran out, a failure, an admin).
  holdEnded() {
    if (!this.holding) return;
    this.holding.button.classList.remove('held');
    this.holding = null;
  }

  showArmed(status) {
    const store = this.buttons.get('STORE');
    const recall = this.buttons.get("R'CALL");
    if (store) store.classList.toggle('armed', status.storeArmed);
    if (recall) recall.classList.toggle('armed', status.recallArmed);
    this.root.classList.toggle('viewer', status.role === 'viewer');
  }
}
