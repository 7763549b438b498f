// The trust anchors of HTTPS server chains: the operating system's CA bundle, the relay root the
// core embeds, and the PEM file that "SSLTrustAnchors" of ommica.cfg names, when present.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "VortaAcPKI.h"
#include "omk/owner.h"

namespace omk::transfer {

using ObjectList = omk::Owner<VLT_PVD_OBJECT_LIST, VLT_PVD_ObjectList_Free>;

// The certificates of a PEM text (every "BEGIN CERTIFICATE" block that decodes), added to list.
void addPemCertificates(std::string_view pem, VLT_PVD_OBJECT_LIST *list);
// The value of "SSLTrustAnchors" in a configuration text (lines holding "#" are comments); empty
// when absent.
std::string trustAnchorsSetting(std::string_view configText);
// A new list of every anchor; null only when no list could be made.
ObjectList loadHttpsTrustAnchors();

// 0 when the first certificate of the chain validates against the anchors, the others serving
// as intermediates; the path validation's code otherwise (-1 for an empty chain).
int verifyServerChain(const std::vector<std::span<const uint8_t>> &chain, const VLT_PVD_OBJECT_LIST *anchors);

}  // namespace omk::transfer
