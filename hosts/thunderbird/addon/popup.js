// The compose button's popup: renders the state of the extension's panel
// (the panel model's JSON form, version 1, which velkor-thunderbird sends)
// and sends the user's actions back as the model's commands. It keeps no
// state of its own; every change comes back as a new state.
"use strict";

const SCHEMA = "velkor.panel";
const VERSION = 1;
const panel = document.getElementById("panel");
let connection = null;

function element(tag, attributes = {}, text) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value !== undefined && value !== null && value !== false) node.setAttribute(name, value === true ? "" : value);
  }
  if (text !== undefined) node.textContent = text;
  return node;
}

function perform(action) {
  connection.postMessage({ command: "perform", action: { version: VERSION, ...action } });
}

// A text field that sends what the user types as `command(value)`.
function field(control, { secret = false, onInput, onEnter } = {}) {
  const input = element("input", {
    type: secret ? "password" : "text",
    id: control.id,
    placeholder: control.placeholder,
    "aria-label": control.accessibleName || control.placeholder,
    disabled: control.enabled === false,
  });
  input.value = secret ? "" : control.value || "";
  input.addEventListener("input", () => {
    input.dataset.sent = input.value;
    onInput(input.value);
  });
  if (onEnter) {
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") onEnter();
    });
  }
  return input;
}

function line(control, className) {
  return element("p", { id: control.id, class: className }, control.text);
}

function signInFace(form) {
  const face = element("div", { class: "stack column" });
  const signIn = () => perform({ command: "signIn" });
  face.append(line(form.title, "title"), line(form.intro));
  face.append(field(form.email, { onInput: (value) => perform({ command: "type", field: "email", value }), onEnter: signIn }));
  const password = field(form.password, {
    secret: true,
    onInput: (value) => perform({ command: "type", field: "password", value }),
    onEnter: signIn,
  });
  // The model never holds the password: dots show that one was typed.
  if (form.password.filled) password.placeholder = "••••••••";
  face.append(password);
  if (form.code.shown) {
    const code = field(form.code, { onInput: (value) => perform({ command: "type", field: "code", value }), onEnter: signIn });
    // Just shown: it takes the keyboard.
    if (form.code.focused) code.dataset.focus = "model";
    face.append(code);
  }
  const button = element("button", { id: form.button.id, class: "default", disabled: !form.button.enabled || form.busy }, form.button.text);
  button.addEventListener("click", signIn);
  face.append(button);
  if (form.status.text) face.append(element("p", { id: form.status.id, role: "status" }, form.status.text));
  return face;
}

function row(item) {
  if (!item.proposal) return element("p", { id: item.id, class: `row-${item.kind}` }, item.text);
  const { proposal } = item;
  const box = element("div", { id: item.id, class: "stack column proposal" });
  const label = element("label", { class: "checkbox" });
  const tick = element("input", { type: "checkbox", id: proposal.create.id, "aria-label": proposal.create.accessibleName });
  tick.checked = proposal.create.ticked;
  tick.addEventListener("click", (event) => {
    // The model says what the box shows.
    event.preventDefault();
    perform({ command: "tick", row: item.index, address: item.address, ticked: !proposal.create.ticked });
  });
  label.append(tick, document.createTextNode(proposal.create.text));
  const names = element("div", { class: "stack row" });
  for (const name of proposal.fields) {
    names.append(field(name, {
      onInput: (value) => perform({ command: "edit", row: item.index, address: item.address, field: name.field, value }),
    }));
  }
  box.append(label, names);
  return box;
}

function accountFace(account) {
  const face = element("div", { class: "stack column" });
  face.append(line(account.title, "title"), line(account.question));
  const choice = element("div", { id: account.choice.id, class: "segments", role: "group", "aria-label": account.choice.accessibleName });
  for (const option of account.choice.options) {
    const button = element("button", { id: option.id, "aria-pressed": String(option.selected), disabled: !account.choice.recorded }, option.text);
    button.addEventListener("click", () => perform({ command: "choose", decision: option.value }));
    choice.append(button);
  }
  face.append(choice);
  const rows = element("div", { id: account.rows.id, class: "stack column rows" });
  if (account.rows.note) rows.append(line(account.rows.note, "note"));
  if (account.rows.phase === "filled") for (const item of account.rows.items) rows.append(row(item));
  face.append(rows);
  if (account.lastResult) face.append(line(account.lastResult, "result"));
  const footer = element("div", { class: "stack row footer" });
  const signOut = element("button", { id: account.signOut.id }, account.signOut.text);
  signOut.addEventListener("click", () => perform({ command: "signOut" }));
  footer.append(line(account.signedInAs, "account"), signOut);
  face.append(footer);
  return face;
}

// Replaces the shown panel with `state`. The field the user is typing in
// keeps what was typed while the echo of an earlier keystroke is on its way,
// and a password field what the user typed (the state never holds it).
function show(state) {
  if (state.schema !== SCHEMA || state.version !== VERSION) {
    showError(`Unbekannte Fassung des Bedienfelds (${state.schema} ${state.version}).`);
    return;
  }
  const focused = document.activeElement && document.activeElement.id;
  const kept = new Map();
  for (const input of panel.querySelectorAll("input[id]")) {
    const typed = input.dataset.sent !== undefined && input.dataset.sent === input.value;
    if (typed && (input.id === focused || input.type === "password")) kept.set(input.id, input);
  }
  const tree = state.face === "account" && state.account ? accountFace(state.account) : signInFace(state.signIn);
  for (const input of tree.querySelectorAll("input[id]")) {
    const old = kept.get(input.id);
    if (old && old.type === input.type && (input.type !== "password" || state.signIn.password.filled)) {
      input.value = old.value;
      input.dataset.sent = old.dataset.sent;
    }
    if (input.id === focused) input.dataset.focus = input.dataset.focus || "yes";
  }
  panel.replaceChildren(tree);
  const again = panel.querySelector("[data-focus=model]") || panel.querySelector("[data-focus=yes]") ||
    panel.querySelector("input:not([disabled])");
  if (again && again.type !== "checkbox") {
    again.focus();
    if (kept.has(again.id)) again.setSelectionRange(kept.get(again.id).selectionStart, kept.get(again.id).selectionEnd);
  }
}

// An error of the host: in place of the panel when none is shown yet, else
// as a line under it.
function showError(text) {
  const message = element("p", { class: "error", role: "alert" }, text);
  const tree = panel.firstElementChild;
  if (!tree || tree.classList.contains("waiting") || tree.classList.contains("error")) {
    panel.replaceChildren(message);
    return;
  }
  const old = panel.querySelector(":scope > p.error");
  if (old) old.replaceWith(message);
  else panel.append(message);
}

async function start() {
  const [tab] = await messenger.tabs.query({ active: true, currentWindow: true });
  if (!tab) {
    showError("Kein Verfassen-Fenster gefunden.");
    return;
  }
  connection = messenger.runtime.connect({ name: `popup:${tab.id}` });
  connection.onMessage.addListener((message) => {
    if (message.type === "error") {
      if (message.error) showError(message.error);
    } else if (message.model) {
      show(message.model);
    }
  });
  connection.postMessage({ command: "panel" });
}

start().catch((error) => showError(error.message));
