// The panel's beep, played by this browser. Browsers let a page make sound
// only after a gesture, so the audio starts on the first press.
let audio = null;

export function unlockAudio() {
  if (!audio) {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    audio = new Context();
  }
  if (audio.state === 'suspended') audio.resume();
}

export function beep() {
  unlockAudio();
  if (!audio) return;
  const tone = audio.createOscillator();
  const level = audio.createGain();
  tone.type = 'square';
  tone.frequency.value = 880;
  level.gain.value = 0.08;
  tone.connect(level).connect(audio.destination);
  const now = audio.currentTime;
  tone.start(now);
  tone.stop(now + 0.12);
}
