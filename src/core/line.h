// The ASCII line format spoken with the BMC and the relay.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

// Fields of a received line: the line (with its line end) plus twenty-one
// "0" fields, split at every ",", a trailing empty piece dropped. Every
// index a decoder may ask for therefore exists.
class Fields {
public:
    explicit Fields(std::string_view line);
    // Field k counted from 1; "0" past the end (never out of range).
    const std::string &operator[](std::size_t k) const;
    std::size_t size() const { return parts_.size(); }

private:
    std::vector<std::string> parts_;
};

// "T," + bmcField + "," + each field + "," ... + "\r\n".
std::string buildLine(std::string_view bmcField, const std::vector<std::string_view> &fields);
// A type "6" CAN request for the given BMC number text (decimal, via toHex8).
std::string buildCanRequest(std::string_view bmcNumberText, std::string_view id, std::string_view d1,
                            std::string_view d2);

// The reply identifier of a request: "09A00174" -> "09A10175" (+ 00010001).
std::string replyIdOf(std::string_view requestId);

// Remote network rewrite: "S" after the first "," at or after position 3.
std::string remoteRewrite(std::string_view line);

// Three password words "XXXXXXXX,XXXXXXXX,XXXXXXXX," from the password's bytes.
std::string encodePassword(std::string_view passwordBytes);

// For display: a "C"/"E"/"SC"/"SE" line with its three password words masked.
// Other lines come back unchanged.
std::string maskPasswordLine(std::string_view line);

} // namespace core
