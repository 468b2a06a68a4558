#pragma once

#include <string>
#include <vector>

#include "engine_api.h"

// What the engine is started from: the paths inside the data folder beside the executable and
// the entry-point arguments. Entry point: none, so the application library's main runs.
class EngineProject {
 public:
  explicit EngineProject(const std::wstring& data_folder);

  void SetEntryArguments(std::vector<std::string> arguments);

  // The engine's view of this project; argument_storage must outlive the answer.
  VkeProjectDesc Describe(std::vector<const char*>& argument_storage) const;

 private:
  std::wstring m_assets_path;
  std::wstring m_icu_data_path;
  std::wstring m_app_library_path;
  std::vector<std::string> m_entry_arguments;
};
