/*
 * Keeps registry keys in one map, with root and path folded into a single identifier, and icon
 * files in another. The setters fill these maps, and the reads look keys up through the same
 * identifier. Each read or icon request is logged before its lookup, so misses are recorded as
 * well as hits.
 */
#include "list/memory_registry.h"

#include "list/filetype.h"

namespace molk {

int MemoryImageList::Add(const Icon& icon) {
    const auto* memoryIcon = dynamic_cast<const MemoryIcon*>(&icon);
    labels.push_back(memoryIcon != nullptr ? memoryIcon->label : std::string());
    return static_cast<int>(labels.size()) - 1;
}

// The prefix keeps equal paths under the two roots apart: ".txt" under ClassesRoot becomes
// "HKCR:.TXT".
std::string MemoryRegistry::KeyId(RegistryRoot root, std::string_view path) {
    std::string id = root == RegistryRoot::ClassesRoot ? "HKCR:" : "HKLM:";
    id += AnsiUpperCase(path);
    return id;
}

MemoryRegistry::Key* MemoryRegistry::FindKey(RegistryRoot root, std::string_view path) {
    auto it = keys_.find(KeyId(root, path));
    return it == keys_.end() ? nullptr : &it->second;
}

void MemoryRegistry::AddKey(RegistryRoot root, std::string_view path) {
    // Indexing makes an empty key when there is none and leaves an existing key's values as they
    // are.
    keys_[KeyId(root, path)];
}

void MemoryRegistry::SetDefault(RegistryRoot root, std::string_view path, std::string_view value) {
    keys_[KeyId(root, path)].defaultValue = std::string(value);
}

void MemoryRegistry::SetValue(RegistryRoot root, std::string_view path, std::string_view name,
                              std::string_view value) {
    keys_[KeyId(root, path)].values[AnsiUpperCase(name)] = std::string(value);
}

void MemoryRegistry::AddIconFile(std::string_view file, std::set<int> indices) {
    iconFiles_[std::string(file)] = std::move(indices);
}

std::optional<std::string> MemoryRegistry::DefaultValue(RegistryRoot root, std::string_view path) {
    readLog_.emplace_back(path);
    const Key* key = FindKey(root, path);
    if (key == nullptr) return std::nullopt;
    // A key made without a default value gives nullopt too, just as an absent key does.
    return key->defaultValue;
}

std::optional<std::string> MemoryRegistry::NamedValue(RegistryRoot root, std::string_view path,
                                                      std::string_view name) {
    readLog_.push_back(std::string(path) + " : " + std::string(name));
    const Key* key = FindKey(root, path);
    if (key == nullptr) return std::nullopt;
    auto it = key->values.find(AnsiUpperCase(name));
    if (it == key->values.end()) return std::nullopt;
    return it->second;
}

bool MemoryRegistry::HasSubkey(RegistryRoot root, std::string_view path, std::string_view subkey) {
    std::string full(path);
    // An empty path means the root itself: no separator is added, so ".txt" finds the key added as
    // ".txt".
    if (!full.empty()) full += '\\';
    full += subkey;
    readLog_.push_back(full + " ?");
    return FindKey(root, full) != nullptr;
}

IconPtr MemoryRegistry::SmallIcon(std::string_view file, int index) {
    std::string label = std::string(file) + "," + std::to_string(index);
    iconRequests_.push_back(label);
    // Unlike key paths, file names must match exactly, letter case included.
    auto it = iconFiles_.find(file);
    if (it == iconFiles_.end() || !it->second.contains(index)) return nullptr;
    return std::make_unique<MemoryIcon>(std::move(label));
}

}  // namespace molk
