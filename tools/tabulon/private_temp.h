// A temporary directory of the tool's own inside the system's one: the
// library stages there, so whatever it leaves behind goes with the directory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace tabulon_tool {

class PrivateTempDir {
  public:
    // Makes "tabulon-<hex>" inside `parent`, open to the user only; null with
    // `error` set when that fails.
    static std::unique_ptr<PrivateTempDir> Make(const std::filesystem::path& parent,
                                                std::string& error);
    ~PrivateTempDir() { Remove(); }
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    // Removes the tree. The library may still be writing into it on another
    // thread, so removal is repeated until the directory itself is gone; once
    // it is, nothing can be made inside it any more.
    void Remove();

  private:
    explicit PrivateTempDir(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

}  // namespace tabulon_tool
