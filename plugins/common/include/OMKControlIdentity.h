// The fixed identifiers of the ActiveX control in registry form: the class the elevation moniker
// starts and the interface its saveCertificate is called through. The control's type library
// declares the same values.
#pragma once

namespace omk::script {

inline constexpr const char16_t *kControlClassId = u"{8988A0F0-8F6C-4A81-A6F3-EE4D0D058F29}";
inline constexpr const char16_t *kControlInterfaceId = u"{64674D03-6259-433B-87A0-476870A861B3}";
// The type library's identifier, which is also the control's own AppID.
inline constexpr const char16_t *kControlTypeLibraryId = u"{80867214-4B40-41CF-AE39-5EC16974E673}";
// The module's AppID.
inline constexpr const char16_t *kControlModuleAppId = u"{BE1B8159-023E-408D-B954-29810B7561FA}";

}  // namespace omk::script
