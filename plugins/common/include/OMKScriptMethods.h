// The table of the script method set: names as pages call them, the control's dispatch
// identifiers, parameter and result types, and the host member each method runs. A method is added
// by its identifier, its Host member and its row; ommica.js's method list is made from the rows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace omk::script {

enum class ParameterType : uint8_t { kText, kInteger };
enum class ResultKind : uint8_t { kNone, kInteger, kText };

enum class MethodId : uint8_t {
  kOMKPCDownload = 1,
  kSetAuthenticateCodeAndMediaID,
  kOMKPCUpload,
  kGetCertificateList,
  kSetAuthenticateCodeAndCertificate,
  kVerifyPassword,
  kGetMediaList,
  kCheckPassword,
  kGetLastErrorCode,
  kGetLastErrorMessage,
  kGetDetailErrorCode,
  kPDMakeRandomKeypadID,
  kPDMakeIndex,
  kSaveCertificate,
  kCheckPasswordWithOption,
  kSetErrorLogLevel,
  kGetVersion,
  kURLExtension,
};

class Host;
class Arguments;
struct Result;

// Runs a method on a host with the arguments already converted to the method's parameter types.
using Handler = Result (*)(Host &host, const Arguments &arguments);

struct Parameter {
  std::string_view name;
  ParameterType type;
};

struct Method {
  MethodId id;  // also the control's dispatch identifier
  std::string_view name;
  std::span<const Parameter> parameters;
  ResultKind result;
  bool controlOnly;  // saveCertificate and GetVersion: not offered by the NPAPI plug-in
  bool property;     // URLExtension: written, never called
  Handler handler;
};

// All eighteen entries, in dispatch-identifier order.
std::span<const Method> methodTable();

}  // namespace omk::script
