// The page's WebSocket to its server, and a held arrow as a lease: the hold
// is renewed every RENEW_MS while the key is down; the server ends it when
// the renewals stop, so a page that freezes or goes away cannot leave the
// instrument's value running.
const RENEW_MS = 100;

export class Connection {
  constructor(handlers) {
    this.handlers = handlers;
    this.nextHold = 1;
    this.hold = null; // {id, key, timer}
    this.socket = null;
  }

  open() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const socket = new WebSocket(`${scheme}//${location.host}/ws`);
    this.socket = socket;
    socket.addEventListener('message', (event) => this.received(event.data));
    socket.addEventListener('close', () => {
      this.stopRenewing();
      if (this.socket === socket) this.handlers.closed();
    });
  }

  close() {
    const socket = this.socket;
    this.socket = null;
    if (socket) socket.close();
  }

  send(message) {
    if (this.socket && this.socket.readyState === WebSocket.OPEN)
      this.socket.send(JSON.stringify(message));
  }

  received(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (message.type === 'hold-ended' && this.hold && this.hold.id === message.hold)
      this.stopRenewing();
    const handler = this.handlers[message.type];
    if (handler) handler(message);
  }

  click(key) { this.send({type: 'click', key}); }
  doubleClick(key) { this.send({type: 'double', key}); }
  choosePort(port) { this.send({type: 'port', port}); }
  switchBeep() { this.send({type: 'beep'}); }
  endHold() { this.send({type: 'end-hold'}); }

  press(key) {
    this.release();
    const id = this.nextHold++;
    this.send({type: 'press', key, hold: id});
    const timer = setInterval(() => this.send({type: 'renew', hold: id}), RENEW_MS);
    this.hold = {id, key, timer};
  }

  release() {
    if (!this.hold) return;
    const id = this.hold.id;
    this.stopRenewing();
    this.send({type: 'release', hold: id});
  }

  stopRenewing() {
    if (!this.hold) return;
    clearInterval(this.hold.timer);
    this.hold = null;
  }
}
