#include "OMKScriptMethods.h"

#include <array>

namespace omk::script {
namespace {

constexpr ParameterType T = ParameterType::kText;
constexpr ParameterType I = ParameterType::kInteger;

constexpr Parameter kUrl[] = {{"pURL", T}};
constexpr Parameter kCodeAndMedia[] = {{"pAuthenticateCode", T}, {"pMediaID", I}};
constexpr Parameter kMedia[] = {{"pMediaID", I}};
constexpr Parameter kCodeAndCertificate[] = {{"pAuthenticateCode", T}, {"pMediaID", I}, {"pIssuerDN", T},
                                             {"pSerial", T}, {"pOldPassword", T}, {"pNewPassword", T}};
constexpr Parameter kVerify[] = {{"pMediaID", I}, {"pIssuerDN", T}, {"pSerial", T}, {"pPassword", T}};
constexpr Parameter kReturnType[] = {{"pReturnType", I}};
constexpr Parameter kCheck[] = {{"pPassword", T}, {"pPasswordConfirm", T}, {"pCheckConfirm", I}};
constexpr Parameter kMakeIndex[] = {{"pKeypadID", T}, {"pKeypadType", T}};
constexpr Parameter kSave[] = {{"pMediaID", I}, {"pCertificate", T}, {"pKey", T}, {"pKMCertificate", T}, {"pKMKey", T}};
constexpr Parameter kCheckWithOption[] = {{"pPassword", T}, {"pPasswordConfirm", T}, {"pCheckConfirm", I},
                                          {"pOption", I}};
constexpr Parameter kExtension[] = {{"URLExtension", T}};

using enum MethodId;
constexpr ResultKind kInt = ResultKind::kInteger;
constexpr ResultKind kText = ResultKind::kText;

const std::array<Method, 18> kMethods = {{
    {kOMKPCDownload, "OMKPCDownload", kUrl, kInt, false, false},
    {kSetAuthenticateCodeAndMediaID, "setAuthenticateCodeAndMediaID", kCodeAndMedia, kInt, false, false},
    {kOMKPCUpload, "OMKPCUpload", kUrl, kInt, false, false},
    {kGetCertificateList, "getCertificateList", kMedia, kText, false, false},
    {kSetAuthenticateCodeAndCertificate, "setAuthenticateCodeAndCertificate", kCodeAndCertificate, kInt, false, false},
    {kVerifyPassword, "verifyPassword", kVerify, kInt, false, false},
    {kGetMediaList, "getMediaList", kReturnType, kText, false, false},
    {kCheckPassword, "checkPassword", kCheck, kInt, false, false},
    {kGetLastErrorCode, "getLastErrorCode", {}, kInt, false, false},
    {kGetLastErrorMessage, "getLastErrorMessage", {}, kText, false, false},
    {kGetDetailErrorCode, "getDetailErrorCode", {}, kText, false, false},
    {kPDMakeRandomKeypadID, "PD_MakeRandomKeypadID", {}, kText, false, false},
    {kPDMakeIndex, "PD_MakeIndex", kMakeIndex, kText, false, false},
    {kSaveCertificate, "saveCertificate", kSave, kInt, true, false},
    {kCheckPasswordWithOption, "checkPasswordWithOption", kCheckWithOption, kInt, false, false},
    {kSetErrorLogLevel, "setErrorLogLevel", {}, kInt, false, false},
    {kGetVersion, "GetVersion", {}, kText, true, false},
    {kURLExtension, "URLExtension", kExtension, ResultKind::kNone, false, true},
}};

}  // namespace

std::span<const Method> methodTable() { return kMethods; }

}  // namespace omk::script
