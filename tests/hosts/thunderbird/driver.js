// Test only, never shipped: added to the add-on's background page by the
// end-to-end suite. It composes and sends as a person would, plays the
// popup's requests, and reports what the add-on and the host say to the
// suite through a native host of its own (driver-host).
"use strict";

const driver = messenger.runtime.connectNative("de.velkor.mail.testdriver");
function report(event) {
  driver.postMessage(event);
}

// Every answer of velkor-thunderbird and every message it sends by itself.
const shippedAsk = ask;
ask = async (request) => {
  try {
    const answer = await shippedAsk(request);
    report({ event: "answer", request: request.command, tab: request.tab, action: request.action, answer });
    return answer;
  } catch (error) {
    report({ event: "refused", request: request.command, tab: request.tab, error: error.message });
    throw error;
  }
};
const shippedFromHost = fromHost;
fromHost = (message) => {
  report({ event: "host", message });
  return shippedFromHost(message);
};

// The button as the add-on last set it, once it is set.
let buttonShown = Promise.resolve();
const shippedShowButton = showButton;
showButton = (...shown) => {
  buttonShown = shippedShowButton(...shown);
  return buttonShown;
};

messenger.compose.onBeforeSend.addListener((tab, details) => {
  report({ event: "beforeSend", tab: tab.id, details });
});
messenger.compose.onAfterSend.addListener((tab, sendInfo) => {
  report({
    event: "afterSend",
    tab: tab.id,
    headerMessageId: sendInfo.headerMessageId || null,
    error: sendInfo.error || null,
    copies: (sendInfo.messages || []).length,
  });
});

// Resolves once Thunderbird's active window changes to one that `wanted`
// accepts; `cancel` stops listening.
function focusMoves(wanted) {
  let listener;
  const promise = new Promise((resolve) => {
    listener = (id) => {
      if (!wanted(id)) return;
      messenger.windows.onFocusChanged.removeListener(listener);
      resolve();
    };
    messenger.windows.onFocusChanged.addListener(listener);
  });
  return { promise, cancel: () => messenger.windows.onFocusChanged.removeListener(listener), then: (f) => promise.then(f) };
}

// Resolves once `view`'s page is shown on the screen.
function visible(view) {
  return new Promise((resolve) => {
    const shown = () => {
      if (view.document.visibilityState !== "visible") return;
      view.document.removeEventListener("visibilitychange", shown);
      resolve();
    };
    view.document.addEventListener("visibilitychange", shown);
    shown();
  });
}

function popupView() {
  const view = messenger.extension.getViews().find((v) => v.location.pathname.endsWith("/popup.html"));
  if (!view) throw new Error("Kein Popup offen: " + messenger.extension.getViews().map((v) => v.location.href).join(", "));
  return view;
}

const steps = {
  // Resolves once Thunderbird's main window is there and has become the
  // active one, which under an X server may be after the add-on started: a
  // popup opened before would be hidden by it.
  async mainWindowActive() {
    await new Promise((resolve) => {
      const check = async () => {
        const windows = await messenger.windows.getAll({ windowTypes: ["normal"] });
        if (!windows.some((window) => window.focused)) return;
        messenger.windows.onCreated.removeListener(check);
        messenger.windows.onFocusChanged.removeListener(check);
        resolve();
      };
      messenger.windows.onCreated.addListener(check);
      messenger.windows.onFocusChanged.addListener(check);
      check();
    });
    return {};
  },
  async compose({ to = [], cc = [], bcc = [], subject = "", body = "" }) {
    const tab = await messenger.compose.beginNew({ to, cc, bcc, subject, plainTextBody: body, isPlainText: true });
    await openTab(tab.id);
    return { tab: tab.id };
  },
  // The models the host pushes for `tab` reach the suite, as they reach an
  // open popup, without a panel asked for (which renders the panel anew).
  async watch({ tab }) {
    addViewer(tab, { post: (message) => report({ event: "viewer", tab, message }) });
    return {};
  },
  async panel({ tab }) {
    await steps.watch({ tab });
    const started = performance.now();
    const answer = await panelRequest(tab, { command: "panel" });
    return { tab, model: answer.model, ms: performance.now() - started };
  },
  async perform({ tab, action }) {
    await panelRequest(tab, { command: "perform", action });
    return {};
  },
  async send({ tab }) {
    const started = performance.now();
    const result = await messenger.compose.sendMessage(tab, { mode: "sendNow" });
    return { result: result || null, ms: performance.now() - started };
  },
  async button({ tab }) {
    await buttonShown;
    return {
      badge: await messenger.composeAction.getBadgeText({ tabId: tab }),
      title: await messenger.composeAction.getTitle({ tabId: tab }),
    };
  },
  // Opens the popup of `tab`'s window once Thunderbird has made that window
  // the active one, and resolves once the popup shows. A window that becomes
  // active meanwhile (the main window, late at start) hides the popup: the
  // window is made active again and the popup opened again.
  async openPopup({ tab }) {
    const { windowId } = await messenger.tabs.get(tab);
    for (;;) {
      // One popup at a time: the steps below read the one that is open.
      for (const view of messenger.extension.getViews()) {
        if (view.location.pathname.endsWith("/popup.html")) view.close();
      }
      const focused = await messenger.windows.get(windowId);
      if (!focused.focused) {
        const active = focusMoves((id) => id === windowId);
        await messenger.windows.update(windowId, { focused: true });
        await active;
      }
      const connected = new Promise((resolve) => {
        const listener = (port) => {
          if (port.name !== `popup:${tab}`) return;
          messenger.runtime.onConnect.removeListener(listener);
          resolve();
        };
        messenger.runtime.onConnect.addListener(listener);
      });
      const elsewhere = focusMoves((id) => id !== windowId && id !== messenger.windows.WINDOW_ID_NONE);
      await messenger.composeAction.openPopup({ windowId });
      await connected;
      const outcome = await Promise.race([visible(popupView()).then(() => "shown"), elsewhere.promise.then(() => "hidden")]);
      elsewhere.cancel();
      if (outcome === "shown") return {};
      report({ event: "popupHidden", tab });
    }
  },
  // Waits until the open popup shows what `selector` finds, and has painted
  // it; gives where the popup lies on the screen.
  async popupShown({ selector }) {
    const view = popupView();
    const panel = view.document.getElementById("panel");
    if (!panel.querySelector(selector)) {
      await new Promise((resolve) => {
        const observer = new view.MutationObserver(() => {
          if (!panel.querySelector(selector)) return;
          observer.disconnect();
          resolve();
        });
        observer.observe(panel, { childList: true, subtree: true, attributes: true, characterData: true });
      });
    }
    await visible(view);
    await new Promise((resolve) => view.requestAnimationFrame(() => view.requestAnimationFrame(resolve)));
    return {
      text: panel.innerText,
      x: Math.round(view.mozInnerScreenX), y: Math.round(view.mozInnerScreenY),
      width: view.innerWidth, height: view.innerHeight,
    };
  },
  // What the open popup shows: every control in the order Tab reaches it
  // (none has a tabindex of its own, so that is the document's order), with
  // its accessible name and where it lies; every text with its colour and
  // the colour under it; every element's id, tone and mark.
  async popupFacts() {
    const view = popupView();
    const panel = view.document.getElementById("panel");
    const style = (node) => view.getComputedStyle(node);
    const under = (node) => {
      for (let at = node; at; at = at.parentElement) {
        const color = style(at).backgroundColor;
        if (color !== "rgba(0, 0, 0, 0)" && color !== "transparent") return color;
      }
      return null;
    };
    const nameOf = (node) => {
      if (node.getAttribute("aria-label")) return node.getAttribute("aria-label");
      const label = node.labels && node.labels[0];
      if (label) return label.textContent.trim();
      return (node.textContent || node.placeholder || "").trim();
    };
    const box = (node) => {
      const r = node.getBoundingClientRect();
      return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
    };
    const controls = [...panel.querySelectorAll("button, input, select")].map((node) => ({
      id: node.id, tag: node.localName, type: node.type, name: nameOf(node), disabled: node.disabled, ...box(node),
    }));
    const texts = [];
    const walker = view.document.createTreeWalker(panel, view.NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim()) continue;
      const holder = node.parentElement;
      texts.push({ text: node.textContent.trim(), id: holder.closest("[id]").id, color: style(holder).color,
                   background: under(holder), disabled: Boolean(holder.closest(":disabled")) });
    }
    for (const field of panel.querySelectorAll("input[type=text], input[type=password], select")) {
      if (field.value && field.localName !== "select") {
        texts.push({ text: field.value, id: field.id, color: style(field).color, background: under(field), disabled: field.disabled });
      } else if (field.placeholder) {
        texts.push({ text: field.placeholder, id: field.id, color: view.getComputedStyle(field, "::placeholder").color,
                     background: under(field), disabled: field.disabled });
      } else if (field.localName === "select") {
        texts.push({ text: field.selectedOptions[0].text, id: field.id, color: style(field).color, background: under(field),
                     disabled: field.disabled });
      }
    }
    const elements = [...panel.querySelectorAll("[id]")].map((node) => ({
      id: node.id, tag: node.localName, classes: [...node.classList], text: node.innerText,
      mark: node.querySelector(":scope > .mark") ? node.querySelector(":scope > .mark").textContent : null,
      markName: node.querySelector(":scope > .mark") ? node.querySelector(":scope > .mark").getAttribute("aria-label") : null,
      value: node.value === undefined ? null : node.value, title: node.title || null,
      description: node.getAttribute("aria-description"),
    }));
    return { controls, texts, elements, focused: view.document.activeElement.id || null,
             dark: view.matchMedia("(prefers-color-scheme: dark)").matches };
  },
  // Waits until the popup's keyboard focus has gone from the control `from`
  // to another; gives that control and whether its focus is drawn. Tab from
  // the last control passes through the page itself on its way to the first.
  async popupFocusMoved({ from }) {
    const view = popupView();
    const moved = () => view.document.activeElement.id && view.document.activeElement.id !== from;
    if (!moved()) {
      await new Promise((resolve) => {
        const listener = () => {
          if (!moved()) return;
          view.document.removeEventListener("focusin", listener);
          resolve();
        };
        view.document.addEventListener("focusin", listener);
      });
    }
    const focused = view.document.activeElement;
    return { focused: focused.id || null, visible: focused.matches(":focus-visible"),
             outline: view.getComputedStyle(focused).outlineStyle };
  },
  async quit() {
    for (const window of await messenger.windows.getAll()) await messenger.windows.remove(window.id);
    return {};
  },
};

driver.onMessage.addListener(async (step) => {
  try {
    const result = await steps[step.do](step);
    report({ event: "done", step: step.do, ref: step.ref, ...result });
  } catch (error) {
    report({ event: "failed", step: step.do, ref: step.ref, error: String(error && error.message ? error.message : error) });
  }
});
report({ event: "ready" });
