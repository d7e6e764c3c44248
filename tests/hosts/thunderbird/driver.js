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
    report({ event: "answer", request: request.command, tab: request.tab, answer });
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

const steps = {
  async compose({ to = [], cc = [], bcc = [], subject = "", body = "" }) {
    const tab = await messenger.compose.beginNew({ to, cc, bcc, subject, plainTextBody: body, isPlainText: true });
    await openTab(tab.id);
    return { tab: tab.id };
  },
  async panel({ tab }) {
    addViewer(tab, { post: (message) => report({ event: "viewer", tab, message }) });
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
  async openPopup({ tab }) {
    const { windowId } = await messenger.tabs.get(tab);
    await messenger.composeAction.openPopup({ windowId });
    return {};
  },
  // Waits until the open popup shows what `selector` finds, and has painted
  // it; gives where the popup lies on the screen.
  async popupShown({ selector }) {
    const view = messenger.extension.getViews().find((v) => v.location.pathname.endsWith("/popup.html"));
    if (!view) throw new Error("Kein Popup offen: " + messenger.extension.getViews().map((v) => v.location.href).join(", "));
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
    await new Promise((resolve) => view.requestAnimationFrame(() => view.requestAnimationFrame(resolve)));
    return {
      text: panel.innerText,
      x: Math.round(view.mozInnerScreenX), y: Math.round(view.mozInnerScreenY),
      width: view.innerWidth, height: view.innerHeight,
    };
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
