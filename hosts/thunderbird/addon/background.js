// The add-on's background page: the one connection to velkor-thunderbird,
// which holds every compose tab's state and does all the work. This page
// only carries messages: the compose tabs and their sends to the host, the
// host's panel models to the popups, its badges and titles to the button.
"use strict";

const HOST = "de.velkor.mail";
// What the host takes from the add-on; a larger Sent copy is left out and
// the mail filed from the details taken at the send.
const MAX_MESSAGE = 60 * 1024 * 1024;

let port = null;
let nextId = 1;
const pending = new Map();     // request id -> {resolve, reject}
const viewers = new Map();     // tab id -> Set of {post(message)}: open popups
const composeTabs = new Set(); // tabs the host was told of on this connection

function hostGone(error) {
  port = null;
  composeTabs.clear();
  const why = `Der Velkor-Dienst für Thunderbird ist nicht erreichbar${error ? ` (${error})` : ""}.`;
  for (const { reject } of pending.values()) reject(new Error(why));
  pending.clear();
  for (const set of viewers.values()) for (const viewer of set) viewer.post({ type: "error", error: why });
}

function connect() {
  if (port) return port;
  port = messenger.runtime.connectNative(HOST);
  port.onMessage.addListener(fromHost);
  port.onDisconnect.addListener((gone) => hostGone(gone.error && gone.error.message));
  return port;
}

// Sends a request and resolves with the host's answer (or rejects with its
// error).
function ask(request) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      connect().postMessage({ ...request, id });
    } catch (error) {
      pending.delete(id);
      reject(error);
    }
  });
}

// Sends a request whose answer nobody waits for.
function tell(request) {
  try {
    connect().postMessage(request);
  } catch (error) {
    console.error("Velkor:", error);
  }
}

async function fromHost(message) {
  if (message.id !== undefined) {
    const waiting = pending.get(message.id);
    pending.delete(message.id);
    if (!waiting) return;
    if (message.error) waiting.reject(new Error(message.error));
    else waiting.resolve(message);
    return;
  }
  switch (message.type) {
    case "panel":
      for (const viewer of viewers.get(message.tab) || []) viewer.post(message);
      break;
    case "button":
      await showButton(message.tab, message);
      break;
    case "filed":
      await messenger.storage.local.set({ lastResult: message.lastResult });
      await messenger.composeAction.setTitle({ title: `Velkor – zuletzt: ${message.lastResult}` });
      break;
    default:
      if (message.error) console.error("Velkor:", message.error);
  }
}

async function showButton(tabId, { badge, title, label }) {
  try {
    await messenger.composeAction.setBadgeText({ tabId, text: badge });
    await messenger.composeAction.setTitle({ tabId, title });
    if (messenger.composeAction.setLabel) await messenger.composeAction.setLabel({ tabId, label });
  } catch (error) {
    // The tab closed meanwhile.
  }
}

// The compose details as the host reads them.
function detailsForHost(details) {
  const list = (value) => (Array.isArray(value) ? value : value ? [value] : []).filter((entry) => typeof entry === "string");
  return {
    from: typeof details.from === "string" ? details.from : "",
    to: list(details.to),
    cc: list(details.cc),
    bcc: list(details.bcc),
    subject: details.subject || "",
    plainTextBody: details.plainTextBody || "",
  };
}

// Tells the host of a compose tab, or of its changed recipients.
async function openTab(tabId) {
  const details = await messenger.compose.getComposeDetails(tabId);
  await ask({ command: "open", tab: tabId, details: detailsForHost(details) });
  composeTabs.add(tabId);
}

// What a popup (or anything that shows the panel) asks: "panel" when it
// opens, "click" and "type" for the user's actions.
async function panelRequest(tabId, request) {
  if (request.command === "panel") await openTab(tabId);
  return ask({ ...request, tab: tabId });
}

function addViewer(tabId, viewer) {
  if (!viewers.has(tabId)) viewers.set(tabId, new Set());
  viewers.get(tabId).add(viewer);
}

function removeViewer(tabId, viewer) {
  const set = viewers.get(tabId);
  if (!set) return;
  set.delete(viewer);
  if (set.size === 0) {
    viewers.delete(tabId);
    if (port) tell({ command: "popupClosed", tab: tabId });
  }
}

messenger.runtime.onConnect.addListener((popup) => {
  const tabId = Number(popup.name.replace(/^popup:/, ""));
  const viewer = { post: (message) => popup.postMessage(message) };
  addViewer(tabId, viewer);
  popup.onMessage.addListener(async (request) => {
    try {
      const answer = await panelRequest(tabId, request);
      popup.postMessage({ type: "answer", request: request.command, ...answer });
    } catch (error) {
      popup.postMessage({ type: "error", error: error.message });
    }
  });
  popup.onDisconnect.addListener(() => removeViewer(tabId, viewer));
});

async function composeTabOpened(tab) {
  if (tab.type !== "messageCompose") return;
  try {
    await openTab(tab.id);
  } catch (error) {
    console.error("Velkor:", error.message);
  }
}

messenger.tabs.onCreated.addListener(composeTabOpened);
messenger.tabs.onRemoved.addListener((tabId) => {
  if (composeTabs.delete(tabId)) tell({ command: "close", tab: tabId });
});
messenger.compose.onComposeStateChanged.addListener((tab) => {
  if (composeTabs.has(tab.id)) composeTabOpened(tab);
});

// The send is never held back: the host is told and nobody waits for it.
messenger.compose.onBeforeSend.addListener((tab, details) => {
  tell({ command: "beforeSend", tab: tab.id, details: detailsForHost(details) });
});

// Filing starts once Thunderbird says the mail went out: with a Message-ID,
// from the Sent copy when one is kept. Thunderbird's send waits for this
// listener: it reads the copy and hands it to the host, but does not wait
// for the filing (a slow service would hold the send).
messenger.compose.onAfterSend.addListener(async (tab, sendInfo) => {
  const headerMessageId = sendInfo.headerMessageId || null;
  let raw = null;
  if (headerMessageId && sendInfo.messages && sendInfo.messages.length > 0) {
    try {
      raw = await messenger.messages.getRaw(sendInfo.messages[0].id, { data_format: "BinaryString" });
      if (raw.length > MAX_MESSAGE) raw = null;
    } catch (error) {
      raw = null;
    }
  }
  ask({ command: "afterSend", tab: tab.id, headerMessageId, raw }).catch((error) => {
    console.error("Velkor:", error.message);
  });
});

// The background page is started again at every launch only with this.
messenger.runtime.onStartup.addListener(() => {});

// Compose tabs open before the add-on started.
messenger.tabs.query({ type: "messageCompose" }).then((tabs) => tabs.forEach(composeTabOpened));
messenger.storage.local.get("lastResult").then(({ lastResult }) => {
  if (lastResult) messenger.composeAction.setTitle({ title: `Velkor – zuletzt: ${lastResult}` });
});
