// The event codes the framework itself fires. Each code's parameter is described beside it.
#pragma once

#include <cstdint>

namespace KEP {

// Fired on the debug event source; the parameter is the object's IObjInfo.
inline constexpr std::uint32_t kEventObjectCreated = 0x80030000u;
// Object-diagnostics records of the debug event source: defined, never posted.
inline constexpr std::uint32_t kEventObjectDiagnostics1 = 0x80030001u;
inline constexpr std::uint32_t kEventObjectDiagnostics2 = 0x80030002u;
// Fired on the debug event source; the parameter is the dying object's IObjInfo.
inline constexpr std::uint32_t kEventObjectDestroyed = 0x80030003u;

// Fired on a document's subject, all without a parameter.
inline constexpr std::uint32_t kEventDocumentTitleChanged = 0x80050000u;
inline constexpr std::uint32_t kEventDocumentPathChanged = 0x80050001u;
inline constexpr std::uint32_t kEventDocumentModified = 0x80050002u;
inline constexpr std::uint32_t kEventDocumentAboutToSave = 0x80050003u;
inline constexpr std::uint32_t kEventDocumentContentsChanged = 0x80050005u;

}  // namespace KEP
