// The runtime's one save context and the free functions the runtime, the OS
// layer and cartridge DMA call.

#include "librelux/src/saving/Saving.h"

namespace relux::saving {

// Never destroyed: the process may end by an exit while the saving thread runs.
SaveContext& save_context() {
    // Built on the first call. C++ makes this initialization thread-safe, so simultaneous first
    // callers get the same context.
    static SaveContext* context = new SaveContext;
    return *context;
}

void set_hooks(SavingHooks hooks) { save_context().set_hooks(std::move(hooks)); }
// Set this before init_saving, which sizes the buffer from it. A later change alters the checks
// below but does not resize the buffer.
void set_save_type(SaveType type) { save_context().set_save_type(type); }
SaveType get_save_type() { return save_context().get_save_type(); }

bool eeprom_allowed() {
    // One load into a local keeps the comparisons consistent if another thread changes the type
    // meanwhile.
    const SaveType type = get_save_type();
    return type == SaveType::Eeprom4Kbit || type == SaveType::Eeprom16Kbit || type == SaveType::AnyType;
}

bool sram_allowed() {
    const SaveType type = get_save_type();
    // AnyType passes all three checks, while None passes none. Sram passes only this one.
    return type == SaveType::Sram || type == SaveType::AnyType;
}

bool flashram_allowed() {
    const SaveType type = get_save_type();
    return type == SaveType::FlashRam || type == SaveType::AnyType;
}

// Changes only the path and leaves the buffer as it is, so the next update_save_file writes the
// current bytes to the new file. change_save_file also loads the new contents.
bool set_save_file_path(std::u8string_view subfolder, std::u8string_view name) {
    return save_context().set_save_file_path(subfolder, name);
}
std::filesystem::path get_save_file_path() { return save_context().get_save_file_path(); }
void read_save_file() { save_context().read_save_file(); }
bool update_save_file() { return save_context().update_save_file(); }

void save_write(const uint8_t* rdram, int32_t guest_address, uint32_t offset, uint32_t count) {
    save_context().save_write(rdram, guest_address, offset, count);
}
void save_write_ptr(const void* source, uint32_t offset, uint32_t count) {
    save_context().save_write_ptr(source, offset, count);
}
void save_read(uint8_t* rdram, int32_t guest_address, uint32_t offset, uint32_t count) {
    save_context().save_read(rdram, guest_address, offset, count);
}
void save_clear(uint32_t offset, uint32_t count, uint8_t value) { save_context().save_clear(offset, count, value); }

// Needs set_hooks first, since it throws without a game id source.
void init_saving(uint8_t* rdram) { save_context().init_saving(rdram); }
bool change_save_file(std::u8string_view subfolder, std::u8string_view name) {
    return save_context().change_save_file(subfolder, name);
}
void join_saving_thread() { save_context().join_saving_thread(); }

}  // namespace relux::saving
