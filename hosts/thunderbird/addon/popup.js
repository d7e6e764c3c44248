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

// What a tone's mark shows and what it is called: colour is never the only
// sign of a failure, a success or a notice.
const MARKS = {
  success: { sign: "✓", name: "Erfolg" },
  notice: { sign: "i", name: "Hinweis" },
  error: { sign: "!", name: "Fehler" },
};

// `control`'s text in `tone`, with the tone's mark before it; plain texts
// and progress have none.
function toned(control, tone, className, text = control.text) {
  const known = MARKS[tone] ? tone : tone === "progress" ? "progress" : "plain";
  const classes = [className, `tone-${known}`, MARKS[tone] ? "marked" : null].filter(Boolean).join(" ");
  const node = element("p", { id: control.id, class: classes });
  if (MARKS[tone]) {
    node.append(element("span", { class: "mark", role: "img", "aria-label": MARKS[tone].name }, MARKS[tone].sign));
  }
  node.append(element("span", { class: "words" }, text));
  return node;
}

function commandButton(control, command, className) {
  const node = element("button", { id: control.id, class: className, "aria-label": control.accessibleName }, control.text);
  node.addEventListener("click", () => perform({ command }));
  return node;
}

// A failure with its "Erneut suchen" beside it.
function withLookUpAgain(failure, again) {
  const box = element("div", { class: "stack row failure" });
  box.append(failure, commandButton(again, "lookUpAgain", "small"));
  return box;
}

function signInFace(form) {
  const face = element("div", { class: "stack column" });
  const signIn = () => perform({ command: "signIn" });
  face.append(line(form.title, "title"), line(form.intro, "intro"));
  const email = field(form.email, { onInput: (value) => perform({ command: "type", field: "email", value }), onEnter: signIn });
  face.append(email);
  const password = field(form.password, {
    secret: true,
    onInput: (value) => perform({ command: "type", field: "password", value }),
    onEnter: signIn,
  });
  // The model never holds the password: dots show that one was typed.
  if (form.password.filled) password.placeholder = "••••••••";
  // An ended session keeps the e-mail: the password is what is typed next.
  if (form.sessionEnded && email.value) password.dataset.focus = "start";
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
  if (form.status.text) {
    const status = toned(form.status, form.status.tone, "status");
    status.setAttribute("role", "status");
    face.append(status);
  }
  return face;
}

function proposalRow(item, dimmed) {
  const { proposal } = item;
  const box = element("div", { id: item.id, class: `stack column proposal${dimmed ? " dimmed" : ""}` });
  // "Nicht ablegen": nothing will be created, so the proposal recedes.
  if (dimmed) box.setAttribute("aria-description", "Wird nicht angelegt: diese Mail wird nicht abgelegt.");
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

function row(item, rows) {
  if (item.proposal) return proposalRow(item, rows.dimmed);
  if (item.kind === "failed" && item.failure) {
    // With the service unreachable the note above the rows says why, once;
    // the row only names whom it concerns.
    if (item.failure.unreachable) return toned(item, "plain", "recipient");
    const failed = toned(item, item.tone, "recipient");
    if (item.failure.text) failed.title = item.failure.text;
    return withLookUpAgain(failed, item.failure.lookUpAgain);
  }
  // A found contact reads as plain text, neither dimmed nor coloured.
  if (item.kind === "found") return element("p", { id: item.id, class: "recipient tone-primary" }, item.text);
  return toned(item, item.tone, "recipient", item.kind === "lookingUp" ? item.address : item.text);
}

function rowsView(rows) {
  const view = element("div", { id: rows.id, class: "stack column rows" });
  if (rows.note) view.append(line(rows.note, "note"));
  if (rows.unreachable) {
    view.append(withLookUpAgain(toned(rows.unreachable, rows.unreachable.tone || "error", "unreachable"),
      rows.unreachable.lookUpAgain));
  }
  if (rows.phase === "filled") for (const item of rows.items) view.append(row(item, rows));
  return view;
}

function journalView(journal) {
  const section = element("section", { id: journal.id, class: "stack column journal", "aria-label": journal.text });
  section.append(element("h2", {}, journal.text));
  for (const entry of journal.entries) section.append(toned(entry, entry.tone, "entry"));
  if (journal.openNote) {
    section.append(toned(journal.openNote, journal.openNote.tone, "open"));
    // The command on a line of its own under the note's words, taken whole
    // by a click, to be copied.
    if (journal.openNote.command) {
      section.append(element("p", { id: `${journal.openNote.id}.command`, class: `command tone-${journal.openNote.tone}` },
        journal.openNote.command));
    }
  }
  return section;
}

function defaultsView(defaults) {
  const setting = element("div", { class: "stack row setting" });
  const label = element("label", { for: defaults.id }, defaults.text);
  const select = element("select", { id: defaults.id, "aria-label": defaults.accessibleName });
  for (const option of defaults.options) {
    const choice = element("option", { id: option.id, value: option.value }, option.text);
    choice.selected = option.value === defaults.value;
    select.append(choice);
  }
  select.addEventListener("change", () => perform({ command: "setDefault", value: select.value }));
  setting.append(label, select);
  return setting;
}

function accountFace(account) {
  const face = element("div", { class: "stack column" });
  face.append(line(account.title, "title"), line(account.question, "question"));
  const choice = element("div", { id: account.choice.id, class: "segments", role: "group", "aria-label": account.choice.accessibleName });
  for (const option of account.choice.options) {
    const button = element("button", { id: option.id, "aria-pressed": String(option.selected), disabled: !account.choice.recorded }, option.text);
    button.addEventListener("click", () => perform({ command: "choose", decision: option.value }));
    choice.append(button);
  }
  face.append(choice);
  face.append(rowsView(account.rows));
  if (account.lastResult) face.append(toned(account.lastResult, account.lastResult.tone, "result"));
  if (account.journal) face.append(journalView(account.journal));
  if (account.defaultDecision) face.append(defaultsView(account.defaultDecision));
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
  // The keyboard stays where it was: on the field typed in, or on the same
  // control of the new state (a button, the select, a checkbox).
  const same = focused ? document.getElementById(focused) : null;
  let next = panel.querySelector("[data-focus=model]") || panel.querySelector("[data-focus=yes]");
  if (!next && same && panel.contains(same) && !same.disabled) next = same;
  if (!next) next = panel.querySelector("[data-focus=start]");
  if (!next) {
    const first = panel.querySelector("input:not([disabled])");
    if (first && first.type !== "checkbox") next = first;
  }
  if (next) {
    next.focus();
    if (kept.has(next.id)) next.setSelectionRange(kept.get(next.id).selectionStart, kept.get(next.id).selectionEnd);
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
