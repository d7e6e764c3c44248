// The compose button's popup: shows the model of the extension's panel that
// velkor-thunderbird sends, and sends the user's clicks and typing back.
// It keeps no state of its own; every change comes back as a new model.
"use strict";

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

function send(request) {
  connection.postMessage(request);
}

// One view of the model as DOM nodes; `first` marks the panel's title line.
function render(view, first) {
  switch (view.kind) {
    case "stack": {
      const views = view.views || [];
      // Side by side segments read as one control.
      if (view.axis === "row" && views.length > 0 && views.every((v) => v.kind === "segment")) {
        const group = element("div", { class: "segments", role: "group" });
        for (const v of views) group.append(render(v));
        return group;
      }
      const stack = element("div", { class: `stack ${view.axis}` });
      views.forEach((v, index) => stack.append(render(v, first && index === 0)));
      return stack;
    }
    case "label":
      return element("p", { class: first ? "title" : undefined }, view.text);
    case "field": {
      const input = element("input", {
        type: view.secret ? "password" : "text",
        placeholder: view.placeholder,
        "aria-label": view.name || view.placeholder,
        "data-view": view.id,
        disabled: !view.enabled,
      });
      // A secret field's model holds only dots: they show that something
      // was typed; typing replaces them.
      input.value = view.value;
      if (view.secret && view.value) input.dataset.dots = "yes";
      input.addEventListener("focus", () => {
        if (input.dataset.dots) input.select();
      });
      input.addEventListener("input", () => {
        delete input.dataset.dots;
        input.dataset.sent = input.value;
        send({ command: "type", view: view.id, text: input.value });
      });
      input.addEventListener("keydown", (event) => {
        if (event.key !== "Enter") return;
        const button = panel.querySelector("button.default:not([disabled])");
        if (button) button.click();
      });
      return input;
    }
    case "button":
    case "segment": {
      const button = element(
        "button",
        {
          "data-view": view.id,
          disabled: !view.enabled,
          "aria-pressed": view.kind === "segment" ? String(Boolean(view.checked)) : undefined,
          "aria-label": view.name,
          class: view.title === "Anmelden" ? "default" : undefined,
        },
        view.title,
      );
      button.addEventListener("click", () => send({ command: "click", view: view.id }));
      return button;
    }
    case "checkbox": {
      const label = element("label", { class: "checkbox" });
      const box = element("input", { type: "checkbox", "data-view": view.id, disabled: !view.enabled, "aria-label": view.name });
      box.checked = Boolean(view.checked);
      box.addEventListener("click", (event) => {
        // The host's model says what the box shows.
        event.preventDefault();
        send({ command: "click", view: view.id });
      });
      label.append(box, document.createTextNode(view.title));
      return label;
    }
    default:
      return document.createDocumentFragment();
  }
}

// Replaces the shown panel with `model`. A field keeps what the user typed
// into it while the host's echo of an earlier keystroke is still on its way
// (and a secret field what the user typed, which the model shows as dots).
function show(model) {
  const focused = document.activeElement && document.activeElement.dataset ? document.activeElement.dataset.view : undefined;
  const kept = new Map();
  for (const input of panel.querySelectorAll("input[data-view]")) {
    const typed = input.dataset.sent !== undefined && input.dataset.sent === input.value;
    if (typed && (input.dataset.view === focused || input.type === "password")) kept.set(input.dataset.view, input);
  }
  const tree = render(model, true);
  for (const input of tree.querySelectorAll ? tree.querySelectorAll("input[data-view]") : []) {
    const old = kept.get(input.dataset.view);
    if (old && old.type === input.type && (input.type === "password" ? input.value.length === old.value.length : true)) {
      input.value = old.value;
      input.dataset.sent = old.dataset.sent;
      delete input.dataset.dots;
    }
    if (input.dataset.view === focused) {
      input.dataset.focus = "yes";
      if (old) input.setSelectionRange(old.selectionStart, old.selectionEnd);
    }
  }
  panel.replaceChildren(tree);
  const again = panel.querySelector("[data-focus=yes]") ||
    (focused ? panel.querySelector(`[data-view="${CSS.escape(focused)}"]`) : null) ||
    panel.querySelector("input:not([disabled])");
  if (again) again.focus();
}

// An error of the host: in place of the panel when none is shown yet, else
// as a line under it.
function showError(text) {
  const line = element("p", { class: "error", role: "alert" }, text);
  const tree = panel.firstElementChild;
  if (!tree || tree.classList.contains("waiting") || tree.classList.contains("error")) {
    panel.replaceChildren(line);
    return;
  }
  const old = panel.querySelector(":scope > p.error");
  if (old) old.replaceWith(line);
  else panel.append(line);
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
  send({ command: "panel" });
}

start().catch((error) => showError(error.message));
