#include "platform/http/URLSession.h"

#include <curl/curl.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/http/ServiceAddress.h"
#include "platform/http/URLError.h"

namespace platform::http {
namespace {

using Clock = std::chrono::steady_clock;
using Code = URLError::Code;

// A hostile or broken server must not make us hold unbounded memory.
constexpr std::size_t kMaxResponseBodyBytes = 64 * 1024 * 1024;
constexpr std::size_t kMaxResponseHeaderBytes = 1024 * 1024;
// Transfer handles kept for reuse; each keeps its own open connections.
constexpr std::size_t kMaxIdleTransfers = 16;
// The poll loop re-checks its deadlines at least this often.
constexpr std::chrono::milliseconds kMaxPollWait{1000};

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

struct CurlURLDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlURL = std::unique_ptr<CURLU, CurlURLDeleter>;

struct CurlHeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaderList = std::unique_ptr<curl_slist, CurlHeaderListDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

struct CheckedURL {
  CurlURL url;
  bool loopback = false;
};

// Parses the URL and admits https, and http only to a loopback host.
CheckedURL checkURL(const std::string& text) {
  CheckedURL checked{CurlURL(curl_url()), false};
  if (!checked.url) {
    throw URLError(Code::unknown);
  }
  if (curl_url_set(checked.url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    throw URLError(Code::badURL);
  }
  CurlText scheme;
  CurlText host;
  if (curl_url_get(checked.url.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
      curl_url_get(checked.url.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK) {
    throw URLError(Code::badURL);
  }
  checked.loopback = isLoopbackHost(host.text);
  std::string_view schemeText(scheme.text);
  if (schemeText == "https") {
    return checked;
  }
  if (schemeText == "http" && checked.loopback) {
    return checked;
  }
  throw URLError(Code::badURL);
}

bool isTokenCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
    return true;
  }
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

bool isSafeHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The caller's headers, checked, plus "Expect:" so that curl never waits for
// a 100-continue the caller did not ask for.
CurlHeaderList buildHeaderList(const std::vector<std::pair<std::string, std::string>>& headers) {
  bool callerSetsExpect = false;
  for (const auto& [name, value] : headers) {
    if (!isToken(name) || !isSafeHeaderValue(value)) {
      throw URLError(Code::badURL);
    }
    callerSetsExpect = callerSetsExpect || equalsIgnoringASCIICase(name, "Expect");
  }
  CurlHeaderList list;
  auto append = [&list](const std::string& line) {
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (extended == nullptr) {
      throw URLError(Code::unknown);
    }
    static_cast<void>(list.release());
    list.reset(extended);
  };
  for (const auto& [name, value] : headers) {
    // "Name:" alone would remove the header; "Name;" sends it with no value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!callerSetsExpect) {
    append("Expect:");
  }
  return list;
}

// What the callbacks of one transfer fill in.
struct Collector {
  std::string body;
  // The caller does not use the body: it is read and dropped, whatever its size.
  bool discardBody = false;
  std::size_t headerBytes = 0;
  std::size_t bytesReceived = 0;
  bool overLimit = false;
};

size_t onHeader(char*, size_t size, size_t count, void* user) {
  auto* collector = static_cast<Collector*>(user);
  const size_t length = size * count;
  collector->headerBytes += length;
  collector->bytesReceived += length;
  if (collector->headerBytes > kMaxResponseHeaderBytes) {
    collector->overLimit = true;
    return 0;
  }
  return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* collector = static_cast<Collector*>(user);
  const size_t length = size * count;
  collector->bytesReceived += length;
  if (collector->discardBody) {
    return length;
  }
  if (collector->body.size() + length > kMaxResponseBodyBytes) {
    collector->overLimit = true;
    return 0;
  }
  collector->body.append(data, length);
  return length;
}

Code codeFor(CURLcode result) {
  switch (result) {
    case CURLE_URL_MALFORMAT:
      return Code::badURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Code::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return Code::cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
      return Code::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return Code::secureConnectionFailed;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return Code::networkConnectionLost;
    // The URL's scheme is checked before sending; what curl refuses as a
    // protocol afterwards is an HTTP/0.9 answer.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
      return Code::badServerResponse;
    default:
      return Code::unknown;
  }
}

// What failed of a secure connection, from curl's result and the
// certificate check's verdict (OpenSSL's X509_V_ERR_* numbers, which curl
// passes on as CURLINFO_SSL_VERIFYRESULT): a German sentence, or empty for
// a failure that is not about TLS.
std::string secureConnectionDetail(CURL* easy, CURLcode result) {
  enum : long {
    kOK = 0,
    kUnspecified = 1,
    kUnableToGetIssuer = 2,
    kNotYetValid = 9,
    kExpired = 10,
    kDepthZeroSelfSigned = 18,
    kSelfSignedInChain = 19,
    kUnableToGetIssuerLocally = 20,
    kUnableToVerifyLeaf = 21,
    kCertificateRevoked = 23,
    kUntrusted = 27,
    kHostnameMismatch = 62,
    kIPAddressMismatch = 64,
  };
  if (result == CURLE_PEER_FAILED_VERIFICATION) {
    long verdict = kOK;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verdict);
    switch (verdict) {
      case kNotYetValid:
        return "Das Zertifikat des Servers ist noch nicht gültig.";
      case kExpired:
        return "Das Zertifikat des Servers ist abgelaufen.";
      case kCertificateRevoked:
        return "Das Zertifikat des Servers wurde widerrufen.";
      case kUnableToGetIssuer:
      case kDepthZeroSelfSigned:
      case kSelfSignedInChain:
      case kUnableToGetIssuerLocally:
      case kUnableToVerifyLeaf:
      case kUntrusted:
        return "Dem Zertifikat des Servers wird nicht vertraut (es stammt von keiner bekannten "
               "Zertifizierungsstelle).";
      case kOK:
      case kUnspecified:
      case kHostnameMismatch:
      case kIPAddressMismatch:
        // curl checks the name itself once OpenSSL accepted the chain, and
        // leaves an unspecified verdict when it does not match.
        return "Das Zertifikat des Servers gilt nicht für diesen Servernamen.";
      default:
        return "Das Zertifikat des Servers ist ungültig (Prüffehler " + std::to_string(verdict) + ").";
    }
  }
  switch (result) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return "Die verschlüsselte Verbindung kam nicht zustande (TLS-Protokollfehler).";
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return "Die Zertifikate dieses Rechners können nicht gelesen werden.";
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return "Das Zertifikat des Servers ist ungültig.";
    default:
      return {};
  }
}

// One easy handle driven by a multi handle of its own; the multi handle keeps
// the connections, so whoever takes this transfer next reuses them.
struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;

  Transfer() : easy(curl_easy_init()), multi(curl_multi_init()) {
    if (easy == nullptr || multi == nullptr) {
      release();
      throw URLError(Code::unknown);
    }
  }
  ~Transfer() { release(); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

 private:
  void release() {
    if (multi != nullptr) {
      curl_multi_cleanup(multi);
    }
    if (easy != nullptr) {
      curl_easy_cleanup(easy);
    }
  }
};

template <typename Value>
void setOption(CURL* easy, CURLoption option, Value value) {
  if (curl_easy_setopt(easy, option, value) != CURLE_OK) {
    throw URLError(Code::unknown);
  }
}

long wholeSecondsAtLeastOne(std::chrono::milliseconds duration) {
  auto seconds = std::chrono::ceil<std::chrono::seconds>(duration).count();
  return static_cast<long>(std::max<decltype(seconds)>(seconds, 1));
}

}  // namespace

struct URLSession::Impl {
  SessionOptions options;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;
  std::mutex poolMutex;
  std::vector<std::unique_ptr<Transfer>> idleTransfers;

  explicit Impl(SessionOptions sessionOptions) : options(std::move(sessionOptions)) {
    if (!initialize()) {
      throw URLError(Code::unknown);
    }
    share = curl_share_init();
    if (share == nullptr) {
      throw URLError(Code::unknown);
    }
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~Impl() {
    idleTransfers.clear();
    curl_share_cleanup(share);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->shareLocks.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->shareLocks.at(static_cast<std::size_t>(data)).unlock();
  }

  std::unique_ptr<Transfer> takeTransfer() {
    {
      std::lock_guard lock(poolMutex);
      if (!idleTransfers.empty()) {
        auto transfer = std::move(idleTransfers.back());
        idleTransfers.pop_back();
        return transfer;
      }
    }
    return std::make_unique<Transfer>();
  }

  void giveBack(std::unique_ptr<Transfer> transfer) {
    std::lock_guard lock(poolMutex);
    if (idleTransfers.size() < kMaxIdleTransfers) {
      idleTransfers.push_back(std::move(transfer));
      return;
    }
    // Dropped here, closing its connections.
  }

  // Holds a transfer for the length of one request and hands it back after.
  class Lease {
   public:
    explicit Lease(Impl& session) : session_(session), transfer_(session.takeTransfer()) {}
    ~Lease() { session_.giveBack(std::move(transfer_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Transfer& operator*() const { return *transfer_; }

   private:
    Impl& session_;
    std::unique_ptr<Transfer> transfer_;
  };
};

namespace {

// Attaches the easy handle to its multi handle while in scope; detaching
// aborts a transfer still in flight and closes its connection.
class Attachment {
 public:
  explicit Attachment(Transfer& transfer) : transfer_(transfer) {
    if (curl_multi_add_handle(transfer.multi, transfer.easy) != CURLM_OK) {
      throw URLError(Code::unknown);
    }
  }
  ~Attachment() { curl_multi_remove_handle(transfer_.multi, transfer_.easy); }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

 private:
  Transfer& transfer_;
};

// HEAD never carries a body and GET only one the caller gives; POST always
// carries one (possibly empty); other methods are sent by name.
void configureMethodAndBody(CURL* easy, const URLRequest& request) {
  static const std::string kNoBytes;
  if (request.method == "HEAD") {
    setOption(easy, CURLOPT_NOBODY, 1L);
    return;
  }
  const bool isPost = request.method == "POST";
  if (request.body || isPost) {
    const std::string& bytes = request.body ? *request.body : kNoBytes;
    setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    setOption(easy, CURLOPT_POSTFIELDS, bytes.data());
  } else {
    setOption(easy, CURLOPT_HTTPGET, 1L);
  }
  if (!isPost && (request.body || request.method != "GET")) {
    setOption(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

// A request whose URL, method and headers passed the checks; nothing is sent
// for one that does not.
struct CheckedRequest {
  CheckedURL url;
  CurlHeaderList headers;
};

CheckedRequest checkRequest(const URLRequest& request, const std::stop_token& stop) {
  CheckedRequest checked{checkURL(request.url), buildHeaderList(request.headers)};
  if (!isToken(request.method)) {
    throw URLError(Code::badURL);
  }
  if (stop.stop_requested()) {
    throw URLError(Code::cancelled);
  }
  if (request.timeout <= std::chrono::milliseconds::zero()) {
    throw URLError(Code::timedOut);
  }
  return checked;
}

// The time limits of one request: the whole of it, and the longest time
// without data moving (zero or less: none).
struct Limits {
  std::chrono::milliseconds request;
  std::chrono::milliseconds idle;
  [[nodiscard]] bool idleLimited() const { return idle > std::chrono::milliseconds::zero(); }
};

// What no request may do otherwise: other protocols, redirects, signals,
// unverified TLS, and a proxy between us and a loopback service.
void configureSafety(CURL* easy, const CheckedURL& url, const SessionOptions& options) {
  const char* protocols = url.loopback ? "http,https" : "https";
  setOption(easy, CURLOPT_PROTOCOLS_STR, protocols);
  setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  setOption(easy, CURLOPT_FOLLOWLOCATION, 0L);
  setOption(easy, CURLOPT_NOSIGNAL, 1L);
  // A stop during name resolution must not wait for the resolver thread.
  setOption(easy, CURLOPT_QUICK_EXIT, 1L);
  setOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  setOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.extraCAFile) {
    // The system's hashed certificate directory stays in use beside it.
    setOption(easy, CURLOPT_CAINFO, options.extraCAFile->c_str());
  }
  if (url.loopback) {
    setOption(easy, CURLOPT_PROXY, "");
  }
}

void configureTimeouts(CURL* easy, const Limits& limits) {
  const auto connectTimeout = limits.idleLimited() ? std::min(limits.idle, limits.request) : limits.request;
  setOption(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
  setOption(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.request.count()));
  if (limits.idleLimited()) {
    // The poll loop enforces the idle time-out to the millisecond; curl's
    // low-speed check, which averages over whole seconds and would fire
    // early on a slow trickle, only stands behind it.
    setOption(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setOption(easy, CURLOPT_LOW_SPEED_TIME, 2 * wholeSecondsAtLeastOne(limits.idle));
  }
}

void configureTransfer(CURL* easy, CURLSH* share, const SessionOptions& options, const CheckedRequest& checked,
                       const URLRequest& request, const Limits& limits, Collector& collector) {
  curl_easy_reset(easy);
  setOption(easy, CURLOPT_SHARE, share);
  setOption(easy, CURLOPT_CURLU, checked.url.url.get());
  configureSafety(easy, checked.url, options);
  configureTimeouts(easy, limits);
  setOption(easy, CURLOPT_HTTPHEADER, checked.headers.get());
  setOption(easy, CURLOPT_HEADERFUNCTION, &onHeader);
  setOption(easy, CURLOPT_HEADERDATA, &collector);
  setOption(easy, CURLOPT_WRITEFUNCTION, &onBody);
  setOption(easy, CURLOPT_WRITEDATA, &collector);
  configureMethodAndBody(easy, request);
}

// The result curl reports for the finished transfer.
CURLcode transferResult(const Transfer& transfer) {
  CURLcode result = CURLE_OK;
  int messagesLeft = 0;
  for (CURLMsg* message = curl_multi_info_read(transfer.multi, &messagesLeft); message != nullptr;
       message = curl_multi_info_read(transfer.multi, &messagesLeft)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.easy) {
      result = message->data.result;
    }
  }
  return result;
}

// Drives the transfer until it is done, its deadline passes (timedOut) or a
// stop is requested (cancelled); a stop wakes the poll at once.
CURLcode runTransfer(Transfer& transfer, const Collector& collector, const Limits& limits,
                     const std::stop_token& stop) {
  Attachment attachment(transfer);
  CURLM* multi = transfer.multi;
  std::stop_callback wakeOnStop(stop, [multi] { curl_multi_wakeup(multi); });

  const auto start = Clock::now();
  const auto requestDeadline = start + limits.request;
  auto lastActivity = start;
  std::size_t lastBytesMoved = 0;
  for (;;) {
    if (stop.stop_requested()) {
      throw URLError(Code::cancelled);
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      throw URLError(Code::unknown);
    }
    if (running == 0) {
      return transferResult(transfer);
    }
    const auto now = Clock::now();
    curl_off_t uploaded = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    const std::size_t bytesMoved = collector.bytesReceived + static_cast<std::size_t>(uploaded);
    if (bytesMoved != lastBytesMoved) {
      lastBytesMoved = bytesMoved;
      lastActivity = now;
    }
    auto deadline = requestDeadline;
    if (limits.idleLimited()) {
      deadline = std::min(deadline, lastActivity + limits.idle);
    }
    if (now >= deadline) {
      throw URLError(Code::timedOut);
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    wait = std::clamp(wait, std::chrono::milliseconds(1), kMaxPollWait);
    if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
      throw URLError(Code::unknown);
    }
  }
}

HTTPResponse responseOf(CURL* easy, CURLcode result, Collector& collector) {
  if (collector.overLimit) {
    throw URLError(Code::badServerResponse);
  }
  if (result != CURLE_OK) {
    const Code code = codeFor(result);
    if (code == Code::secureConnectionFailed) throw URLError(code, secureConnectionDetail(easy, result));
    throw URLError(code);
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return HTTPResponse{static_cast<int>(status), std::move(collector.body)};
}

}  // namespace

bool initialize() noexcept {
  static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return initialized;
}

namespace {

// Runs when the binary that holds the URL session is loaded: before main in
// a program, and while the host's dlopen of the plug-in is in progress,
// before any of the plug-in's entries (and so any job thread) runs.
[[maybe_unused]] const bool kInitializedAtLoad = initialize();

}  // namespace

URLSession::URLSession(SessionOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

URLSession::~URLSession() = default;

HTTPResponse URLSession::send(const URLRequest& request, std::stop_token stop) {
  const CheckedRequest checked = checkRequest(request, stop);
  const Limits limits{request.timeout, impl_->options.idleTimeout};
  Impl::Lease lease(*impl_);
  Transfer& transfer = *lease;
  Collector collector;
  collector.discardBody = request.discardResponseBody;
  configureTransfer(transfer.easy, impl_->share, impl_->options, checked, request, limits, collector);
  const CURLcode result = runTransfer(transfer, collector, limits, stop);
  return responseOf(transfer.easy, result, collector);
}

std::string percentEncodeQueryComponent(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  // "+" is encoded too: a service reads a plus in a query as a space, and a
  // tagged address (max+tag@firma.de) must arrive with its plus sign.
  static constexpr std::string_view kKeptPunctuation = "-._~!$'()*,;:@/?";
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    const bool alphanumeric =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alphanumeric || kKeptPunctuation.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += kHexDigits[byte >> 4];
      encoded += kHexDigits[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace platform::http
