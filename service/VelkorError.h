// The errors of the Velkor service client, each with its German message.
//
// what() is the message the user sees. Each case says what the caller does:
// sessionExpired means "delete the stored session"; needsTwoFactor means "ask
// for a code and sign in again". The messages never hold a token, password or
// any text of the service's answer.
#pragma once

#include <exception>
#include <string>

namespace velkor {

class VelkorError : public std::exception {
 public:
  // In declaration order of the service client's error cases.
  enum class Code {
    http,              // the service answered a failing status (status()); show the message
    needsTwoFactor,    // the account wants a code: show the code field, sign in again with it
    wrongTwoFactor,    // the code was rejected: let the user type it again
    wrongCredentials,  // e-mail or password rejected
    notSignedIn,       // no stored session; nothing was sent
    sessionExpired,    // the token is no longer valid: delete the stored session
    invalidResponse,   // the service's answer lacks what the client needs
    // Sign-in only. The text typed is not valid UTF-8 (a terminal in another
    // encoding, say), so it cannot be sent; nothing was sent. Let the user
    // type it again. The message never shows the text.
    unreadableEmail,
    unreadablePassword,
    unreadableCode,
    // Sign-in succeeded but the keychain did not store the session, so the
    // user is not signed in; nothing was changed. Let the user try again.
    sessionNotStored,
  };

  // A case without payload; use http(status) for Code::http.
  explicit VelkorError(Code code);
  // "Velkor antwortet mit Fehler 500."
  [[nodiscard]] static VelkorError http(int status);

  [[nodiscard]] Code code() const noexcept { return code_; }
  // The HTTP status of an http error; 0 for the other cases.
  [[nodiscard]] int status() const noexcept { return status_; }
  // The German message.
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

 private:
  VelkorError(Code code, int status);

  Code code_;
  int status_ = 0;
  std::string message_;
};

// Whether `error` says the stored session is no longer valid (the caller
// then deletes it).
[[nodiscard]] bool isSessionExpired(const std::exception& error);

}  // namespace velkor
