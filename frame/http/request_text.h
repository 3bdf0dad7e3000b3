// What a request line and its header lines may carry: values percent-encoded
// where they would otherwise change the request, and host names that go into
// Host lines as they are. Pure; both plug-ins' requests use it.
#pragma once

#include <string>
#include <string_view>

// Bytes that would change the request when put into its line (blanks, CR, LF,
// "&", "#", "%", "+", "=" and everything outside the plain set) as "%XX";
// letters, digits and - . _ ~ ! $ ' ( ) * , ; : @ / go out unchanged.
std::string encode_request_value(std::string_view value);

// Whether a host name can go into the Host and Referer lines as it is.
bool is_plain_host_name(std::string_view host);
