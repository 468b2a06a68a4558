/*
 * Builds the engine's start paths once from a data folder and lends them out as a C struct of raw
 * pointers. The pointers lead into this object's own strings, so it must stay alive and unchanged
 * while a description is in use.
 */
#include "engine_project.h"

#include <utility>

EngineProject::EngineProject(const std::wstring& data_folder)
    : m_assets_path(data_folder + L"\\ui_assets"),
      m_icu_data_path(data_folder + L"\\icudtl.dat"),
      m_app_library_path(data_folder + L"\\app.so") {}

void EngineProject::SetEntryArguments(std::vector<std::string> arguments) {
  m_entry_arguments = std::move(arguments);
}

VkeProjectDesc EngineProject::Describe(std::vector<const char*>& argument_storage) const {
  // Clearing first lets one vector serve several calls without arguments piling up.
  argument_storage.clear();
  for (const std::string& argument : m_entry_arguments) {
    argument_storage.push_back(argument.c_str());
  }
  VkeProjectDesc desc{};
  desc.struct_size = sizeof(desc);
  desc.assets_path = m_assets_path.c_str();
  desc.icu_data_path = m_icu_data_path.c_str();
  desc.app_library_path = m_app_library_path.c_str();
  desc.entry_point = nullptr;
  desc.entry_argument_count = static_cast<int>(argument_storage.size());
  desc.entry_arguments = argument_storage.data();
  return desc;
}
