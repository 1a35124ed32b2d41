/* A native mod library as a mod would ship it, built at test time in
   variants: PHC_API_VERSION sets relux_api_version (undefined: the library
   has none) and PHC_WITHOUT_DO_BREAK leaves out one of the eleven variables
   the engine fills; PHC_UNLOAD_CALLBACK adds a destructor that calls back
   into the test when the library is closed. Its functions report through the
   imports and reference symbols the engine bound, so a test sees what was
   written into it. */

#include <stdint.h>

typedef struct relux_context relux_context;
typedef void (*host_function)(uint8_t* rdram, relux_context* ctx);

#ifdef PHC_API_VERSION
uint32_t relux_api_version = PHC_API_VERSION;
#endif

host_function imported_funcs[2];
host_function reference_symbol_funcs[2];
uint32_t base_event_index;
void* relux_trigger_event;
void* get_function;
void* cop0_status_write;
void* cop0_status_read;
void* switch_error;
#ifndef PHC_WITHOUT_DO_BREAK
void* do_break;
#endif
int32_t* reference_section_addresses;
int32_t section_addresses[2];

/* Function 0 of the test's context, by its name. */
void named_func(uint8_t* rdram, relux_context* ctx) { imported_funcs[0](rdram, ctx); }
/* Function 1, which has no name in the symbol file. */
void mod_func_1(uint8_t* rdram, relux_context* ctx) { reference_symbol_funcs[0](rdram, ctx); }

/* Exports listed in the manifest's native libraries. */
void helper_a(uint8_t* rdram, relux_context* ctx) { (void)rdram, (void)ctx; }
void helper_b(uint8_t* rdram, relux_context* ctx) { (void)rdram, (void)ctx; }

/* What the test reads back of the variables the engine wrote. */
uint32_t read_base_event_index(void) { return base_event_index; }
int32_t read_section_address(int index) { return section_addresses[index]; }
void* read_do_break(void) {
#ifndef PHC_WITHOUT_DO_BREAK
    return do_break;
#else
    return 0;
#endif
}
int32_t* read_reference_section_addresses(void) { return reference_section_addresses; }

#ifdef PHC_UNLOAD_CALLBACK
/* Runs when the library is closed, as a mod's own clean-up would. */
static void (*unload_callback)(void);
void set_unload_callback(void (*callback)(void)) { unload_callback = callback; }
__attribute__((destructor)) static void run_unload_callback(void) {
    if (unload_callback)
        unload_callback();
}
#endif
