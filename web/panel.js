// The QV4200 front panel: frames from the server's WebSocket drawn on the instrument's
// graticule, and the settings, measurements and meter of the newest frame. Everything
// typed is checked by the server (the tool's own rules); its messages are shown here.
"use strict";

const COLOURS = ["rgb(255,220,0)", "rgb(0,220,255)", "rgb(255,60,200)", "rgb(60,230,60)"];
const DIVISIONS_X = 10;
const DIVISIONS_Y = 8;
const token = new URLSearchParams(location.search).get("token");
const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// What the page holds, for whoever looks (the tests among them).
const panel = {
  frame: null,          // the newest frame: its header and each trace's samples
  frames: 0,            // how many arrived
  recent: [],           // [sequence, sum of every sample] of the last frames
  connected: false,
  traceData(channel) {
    const t = this.frame && this.frame.traces.find((x) => x.channel === channel);
    return t ? { timeOrigin: t.timeOrigin, sampleInterval: t.sampleInterval,
                 voltsPerDivision: t.voltsPerDivision, offset: t.offset,
                 values: Array.from(t.samples) } : null;
  },
};
window.qvPanel = panel;

const $ = (id) => document.getElementById(id);

function engineering(value, unit) {
  if (value === null || value === undefined || !isFinite(value)) return "n/a";
  if (value === 0) return "0 " + unit;
  const prefixes = [[1e9, "G"], [1e6, "M"], [1e3, "k"], [1, ""], [1e-3, "m"], [1e-6, "µ"], [1e-9, "n"], [1e-12, "p"]];
  const a = Math.abs(value);
  for (const [scale, prefix] of prefixes) {
    if (a >= scale * 0.9999995) return +(value / scale).toPrecision(4) + " " + prefix + unit;
  }
  return value.toExponential(3) + " " + unit;
}

function withToken(path) {
  if (!token) return path;
  return path + (path.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token);
}

// ---- requests -----------------------------------------------------------------
function showMessage(text, nearest, retry) {
  const box = $("message");
  box.replaceChildren(document.createTextNode(text));
  if (nearest && retry) {
    const use = document.createElement("button");
    use.textContent = "use " + nearest;
    use.id = "use-nearest";
    use.addEventListener("click", () => retry(nearest));
    box.append(use);
  }
  box.hidden = false;
}

function clearMessage() {
  $("message").hidden = true;
}

async function api(method, path, body) {
  const headers = { "Content-Type": "application/json" };
  if (token) headers["X-QV4200-Token"] = token;
  const response = await fetch(path, {
    method, headers, body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await response.json().catch(() => ({ error: response.statusText }));
  if (!response.ok) {
    const error = new Error(reply.error || response.statusText);
    error.reply = reply;
    throw error;
  }
  return reply;
}

// Sends one setting; a refusal marks the field and offers the nearest valid value.
async function applySetting(element, settings) {
  try {
    await api("POST", "/api/settings", settings);
    element.classList.remove("invalid");
    delete element.dataset.dirty;
    clearMessage();
  } catch (e) {
    element.classList.add("invalid");
    const key = Object.keys(settings).find((k) => k !== "channel");
    showMessage(e.message, e.reply && e.reply.nearest, (nearest) => {
      element.value = nearest;
      applySetting(element, { ...settings, [key]: nearest });
    });
  }
}

function settingValue(element) {
  if (element.type === "checkbox") return element.checked;
  if (element.dataset.setting === "triggerSource" || element.dataset.setting === "probe")
    return Number(element.value);
  return element.value;
}

function bindSetting(element, channel) {
  element.addEventListener("input", () => { element.dataset.dirty = "1"; });
  element.addEventListener("change", () => {
    if (element.value === "") return;  // a field emptied to type anew
    const settings = { [element.dataset.setting]: settingValue(element) };
    if (channel) settings.channel = channel;
    applySetting(element, settings);
  });
}

function buildChannels() {
  const box = $("channels");
  for (let ch = 1; ch <= 4; ch++) {
    const f = document.createElement("fieldset");
    f.className = "channel";
    f.innerHTML = `<legend><span class="swatch"></span>CH${ch}</legend>
      <label><input type="checkbox" id="ch${ch}-display" data-setting="display"> on</label>
      <label>range <input id="ch${ch}-range" data-setting="range" size="6"></label>
      <label>offset <input id="ch${ch}-offset" data-setting="offset" size="6"></label>
      <label><select id="ch${ch}-coupling" data-setting="coupling"><option>dc</option><option>ac</option><option>gnd</option></select></label>
      <label>probe x<select id="ch${ch}-probe" data-setting="probe"><option>1</option><option>10</option><option>100</option><option>1000</option></select></label>`;
    f.querySelector(".swatch").style.background = COLOURS[ch - 1];
    box.append(f);
    for (const el of f.querySelectorAll("[data-setting]")) bindSetting(el, ch);
  }
}

// A field shows what the instrument has, unless the user is editing it.
function show(id, value) {
  const el = $(id);
  if (!el || el === document.activeElement || el.dataset.dirty || el.classList.contains("invalid")) return;
  if (el.type === "checkbox") el.checked = !!value;
  else if (el.value !== String(value)) el.value = String(value);
}

function showSettings(s) {
  if (!s) return;
  show("timebase", s.timebase);
  show("delay", s.delayText);
  show("trigger-source", s.trigger.source);
  show("trigger-slope", s.trigger.slope);
  show("trigger-level", s.trigger.levelText);
  show("trigger-mode", s.trigger.mode);
  for (const c of s.channels) {
    show(`ch${c.channel}-display`, c.displayed);
    show(`ch${c.channel}-range`, c.range);
    show(`ch${c.channel}-offset`, c.offsetText);
    show(`ch${c.channel}-coupling`, c.coupling);
    show(`ch${c.channel}-probe`, c.probe);
  }
  $("running").textContent = s.running ? "running" : "stopped";
}

function showMeasurements(m) {
  const table = $("measurements");
  if (!m) return;
  const rows = m.values.map((v) => {
    const unit = v.unit;
    const value = v.value === null ? "n/a"
      : ["V", "s", "Hz"].includes(unit) ? engineering(v.value, unit)
      : (+v.value.toPrecision(4)) + (unit ? " " + unit : "");
    return `<tr><td>${v.name}</td><td class="value" id="meas-${v.name.replace(/:/g, "-")}">${value}</td></tr>`;
  });
  table.innerHTML = rows.length ? rows.join("") : "<tr><td>the channel is off</td></tr>";
}

function showMeter(m) {
  if (!m) return;
  $("meter").textContent = m.value === null ? "n/a" : engineering(m.value, m.unit);
}

// ---- frames -------------------------------------------------------------------
function decodeFrame(buffer) {
  const bytes = new Uint8Array(buffer);
  const magic = String.fromCharCode(...bytes.subarray(0, 4));
  if (magic === "QVE1") {
    return { error: JSON.parse(new TextDecoder().decode(bytes.subarray(4))).error };
  }
  if (magic !== "QVF1") throw new Error("not a panel frame");
  const view = new DataView(buffer);
  const length = view.getUint32(4, true);
  const header = JSON.parse(new TextDecoder().decode(bytes.subarray(8, 8 + length)));
  let at = (8 + length + 3) & ~3;
  let sum = 0;
  for (const t of header.traces) {
    let samples;
    if (littleEndian) {
      samples = new Float32Array(buffer, at, t.points);
    } else {
      samples = new Float32Array(t.points);
      for (let i = 0; i < t.points; i++) samples[i] = view.getFloat32(at + 4 * i, true);
    }
    for (let i = 0; i < samples.length; i++) sum += samples[i];
    t.samples = samples;
    at += 4 * t.points;
  }
  header.sum = sum;
  return header;
}

let drawPending = false;
function onFrame(frame) {
  panel.frame = frame;
  panel.frames++;
  panel.recent.push([frame.sequence, frame.sum, frame.traces.length]);
  if (panel.recent.length > 200) panel.recent.shift();
  showState(frame);
  if (!drawPending) {
    drawPending = true;
    requestAnimationFrame(() => { drawPending = false; draw(panel.frame); });
  }
}

function showState(f) {
  const link = $("link");
  link.className = "badge link " + f.link.state;
  link.textContent = f.link.state === "up" ? "connected"
    : f.link.state === "lost" ? "instrument lost" : "connecting";
  $("simulated").hidden = !f.simulated;
  if (f.link.state !== "up") {
    $("stale").hidden = true;
    $("clipped").hidden = true;
    $("identity").textContent = f.link.state === "lost"
      ? "instrument lost: " + f.link.message + " (trying again)"
      : "connecting: " + f.link.message;
    return;
  }
  $("identity").textContent = f.identity;
  $("resource").textContent = (f.resource || "") + (f.simulated ? " (the bundled simulator)" : "");
  $("stale").hidden = !f.stale;
  const clipped = f.traces.filter((t) => t.clipped).map((t) => t.label);
  $("clipped").hidden = clipped.length === 0;
  $("clipped").textContent = "clipped: " + clipped.join(", ");
  showSettings(f.settings);
  showMeasurements(f.measurements);
  showMeter(f.meter);
}

const plot = { left: 70, right: 20, top: 20, bottom: 50 };

function draw(f) {
  const canvas = $("plot");
  const g = canvas.getContext("2d");
  const W = canvas.width, H = canvas.height;
  const w = W - plot.left - plot.right, h = H - plot.top - plot.bottom;
  const dx = w / DIVISIONS_X, dy = h / DIVISIONS_Y;
  const cy = plot.top + h / 2;
  g.fillStyle = "rgb(10,10,20)";
  g.fillRect(0, 0, W, H);

  // The graticule: ten by eight divisions, the centre lines with fifth-division ticks.
  g.strokeStyle = "rgb(90,90,110)";
  g.lineWidth = 1;
  g.setLineDash([2, 4]);
  g.beginPath();
  for (let i = 0; i <= DIVISIONS_X; i++) { g.moveTo(plot.left + i * dx, plot.top); g.lineTo(plot.left + i * dx, plot.top + h); }
  for (let j = 0; j <= DIVISIONS_Y; j++) { g.moveTo(plot.left, plot.top + j * dy); g.lineTo(plot.left + w, plot.top + j * dy); }
  g.stroke();
  g.setLineDash([]);
  g.beginPath();
  for (let i = 0; i <= DIVISIONS_X * 5; i++) { const x = plot.left + i * dx / 5; g.moveTo(x, cy - 4); g.lineTo(x, cy + 4); }
  for (let j = 0; j <= DIVISIONS_Y * 5; j++) { const y = plot.top + j * dy / 5; const cx = plot.left + w / 2; g.moveTo(cx - 4, y); g.lineTo(cx + 4, y); }
  g.stroke();
  g.strokeStyle = "rgb(220,220,220)";
  g.strokeRect(plot.left, plot.top, w, h);
  if (!f) return;

  const settings = f.settings;
  const spd = f.secondsPerDivision || (settings && settings.secondsPerDivision);
  const left = f.traces.length ? f.traces[0].timeOrigin : settings ? settings.delay : 0;

  // The time axis from the trigger.
  g.fillStyle = "rgb(200,200,200)";
  g.font = "13px sans-serif";
  g.textAlign = "center";
  if (spd) {
    for (let i = 0; i <= DIVISIONS_X; i += 2) g.fillText(engineering(left + i * spd, "s"), plot.left + i * dx, plot.top + h + 18);
  }

  g.save();
  g.beginPath();
  g.rect(plot.left, plot.top, w, h);
  g.clip();
  g.globalAlpha = f.stale ? 0.45 : 1;
  for (const t of f.traces) {
    const colour = COLOURS[(t.channel || 1) - 1];
    g.strokeStyle = colour;
    g.lineWidth = 1.5;
    g.beginPath();
    const s = t.samples;
    const perDiv = t.voltsPerDivision || 1;
    for (let i = 0; i < s.length; i++) {
      const x = plot.left + ((t.timeOrigin + i * t.sampleInterval - left) / spd) * dx;
      const y = cy - ((s[i] - t.offset) / perDiv) * dy;
      if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
    }
    g.stroke();
  }
  g.restore();

  // Trigger marks: its position on the time axis, its level on the source's scale.
  if (settings && spd) {
    const trig = settings.trigger;
    const colour = COLOURS[trig.source - 1];
    g.fillStyle = colour;
    let x = plot.left + ((0 - left) / spd) * dx;
    const off = x < plot.left || x > plot.left + w;
    x = Math.min(Math.max(x, plot.left), plot.left + w);
    g.beginPath();
    if (off) {
      const d = x <= plot.left ? -1 : 1;
      g.moveTo(x + d * 10, plot.top + 2); g.lineTo(x, plot.top - 6 + 2); g.lineTo(x, plot.top + 10);
    } else {
      g.moveTo(x - 7, plot.top - 12); g.lineTo(x + 7, plot.top - 12); g.lineTo(x, plot.top);
    }
    g.fill();
    const source = f.traces.find((t) => t.channel === trig.source) ||
      (settings.channels || []).find((c) => c.channel === trig.source);
    if (source) {
      const y = cy - ((trig.level - source.offset) / source.voltsPerDivision) * dy;
      const yc = Math.min(Math.max(y, plot.top), plot.top + h);
      g.beginPath();
      g.moveTo(plot.left + w + 1, yc); g.lineTo(plot.left + w + 14, yc - 7); g.lineTo(plot.left + w + 14, yc + 7);
      g.fill();
      g.textAlign = "left";
      g.fillText("T", plot.left + w + 4 - 16, yc - 8);
    }
  }

  // Per trace: its scale, and a mark when it reaches the record's full scale.
  g.textAlign = "left";
  let y = plot.top + h + 38;
  let x = plot.left;
  for (const t of f.traces) {
    g.fillStyle = COLOURS[(t.channel || 1) - 1];
    const label = `${t.label} ${engineering(t.voltsPerDivision, "V")}/div` +
      (t.offset ? ` offset ${engineering(t.offset, "V")}` : "") + (t.clipped ? " CLIPPED" : "");
    g.fillText(label, x, y);
    x += g.measureText(label).width + 24;
  }
  if (spd) {
    g.fillStyle = "rgb(200,200,200)";
    g.textAlign = "right";
    g.fillText(`${engineering(spd, "s")}/div`, plot.left + w, y);
  }
  if (f.stale) {
    g.fillStyle = "rgb(255,120,120)";
    g.textAlign = "center";
    g.font = "bold 18px sans-serif";
    g.fillText("stale: no acquisition with these settings (waiting for a trigger)", plot.left + w / 2, plot.top + 28);
  }
  $("axis").textContent = settings
    ? `time from the trigger; screen from ${engineering(left, "s")}; trigger CH${settings.trigger.source} ` +
      `${settings.trigger.slope} ${engineering(settings.trigger.level, "V")} ${settings.trigger.mode}`
    : "";
}

// ---- the WebSocket ------------------------------------------------------------
function connect() {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const ws = new WebSocket(withToken(`${scheme}//${location.host}/ws`));
  ws.binaryType = "arraybuffer";
  ws.onopen = () => { panel.connected = true; };
  ws.onmessage = (event) => {
    const frame = decodeFrame(event.data);
    if (frame.error) showMessage(frame.error);
    else onFrame(frame);
  };
  ws.onclose = () => {
    panel.connected = false;
    const link = $("link");
    link.className = "badge link lost";
    link.textContent = "panel unreachable";
    setTimeout(connect, 1000);
  };
}

function init() {
  buildChannels();
  for (const el of document.querySelectorAll(".controls > fieldset [data-setting]")) bindSetting(el, null);
  for (const b of document.querySelectorAll("button[data-action]")) {
    b.addEventListener("click", async () => {
      try { await api("POST", "/api/" + b.dataset.action); clearMessage(); }
      catch (e) { showMessage(e.message); }
    });
  }
  for (const a of document.querySelectorAll("a[data-format]")) {
    a.href = withToken("/api/download?format=" + a.dataset.format);
    a.download = "qv4200." + a.dataset.format;
  }
  $("dl-screenshot").href = withToken("/api/screenshot");
  $("dl-screenshot").download = "qv4200-screen.png";
  $("measure-channel").addEventListener("change", (e) =>
    api("POST", "/api/measure", { channel: Number(e.target.value) }).catch((x) => showMessage(x.message)));
  const meter = () => api("POST", "/api/meter", {
    input: Number($("meter-input").value), function: $("meter-function").value, coupling: $("meter-coupling").value,
  }).catch((x) => showMessage(x.message));
  for (const id of ["meter-input", "meter-function", "meter-coupling"]) $(id).addEventListener("change", meter);
  $("read-errors").addEventListener("click", async () => {
    try {
      const reply = await api("POST", "/api/errors");
      $("errors").replaceChildren(...reply.errors.map((e) => {
        const li = document.createElement("li");
        li.textContent = `${e.code},${e.message}`;
        return li;
      }));
    } catch (e) { showMessage(e.message); }
  });
  $("scpi-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
      const reply = await api("POST", "/api/scpi", { command: $("scpi").value });
      $("scpi-reply").textContent = reply.reply !== undefined ? reply.reply : "sent";
    } catch (e) { $("scpi-reply").textContent = e.message; }
  });
  draw(null);
  connect();
}

init();
