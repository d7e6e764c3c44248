/*
 * GMime parses one recipient argument, and each mailbox becomes an address object in the order
 * written: "Anna <anna@x>, b@y" gives two.
 */
#include "hosts/sendmail/RecipientArguments.h"

#include <gmime/gmime.h>

namespace hosts::sendmail {

std::vector<platform::mailkit::AddressRef> addressesOfArgument(const std::string& argument) {
  g_mime_init();
  std::vector<platform::mailkit::AddressRef> addresses;
  InternetAddressList* list = internet_address_list_parse(nullptr, argument.c_str());
  if (list == nullptr) return addresses;
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    // The loop does not descend into a group, so its members are dropped with it.
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;
    const char* bare = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    if (bare == nullptr || *bare == '\0') continue;
    // FALSE keeps the name readable instead of RFC 2047 encoded; the string is a new allocation,
    // freed below.
    char* text = internet_address_to_string(address, nullptr, FALSE);
    addresses.push_back(platform::mailkit::makeAddress(text != nullptr ? text : bare, std::string(bare)));
    g_free(text);
  }
  // The addresses and `bare` are borrowed from the list, so it is released only after the loop.
  g_object_unref(list);
  return addresses;
}

}  // namespace hosts::sendmail
