/* The SDK Controller Pak checksum and page-chain routines over a scripted
 * device. The file-system record is raw bytes in the guest layout. */
#include <stdio.h>
#include <string.h>

#include "reference.h"

/* Simulates a storage device that logs each operation and can fail one chosen call, then runs
   checksum, page-clearing and page-chain routines over it. Bank selects, block reads and block
   writes share one call counter, so the log and the failure point expose the exact order of device
   traffic. ref_device_reset must precede each routine under test. In the page table, 3 marks a
   free page, 1 ends a chain, and other values link onward with the bank in the high byte and the
   page in the low byte. */
static int32_t device_calls, device_fail_at, device_fail_status;
static char device_log[65536];
static size_t device_log_length;

void ref_device_reset(int32_t fail_at, int32_t fail_status) {
    device_calls = 0;
    device_fail_at = fail_at;
    device_fail_status = fail_status;
    device_log_length = 0;
    device_log[0] = '\0';
}

/* An empty log is given as "-" so the output field is never blank. */
const char* ref_device_log(void) { return device_log_length ? device_log : "-"; }

static void log_entry(const char* text) {
    size_t n = strlen(text);
    /* The 2 covers a comma and the terminator. An entry that does not fit is dropped whole, though
       its call still counts. */
    if (device_log_length + n + 2 >= sizeof device_log) return;
    if (device_log_length) device_log[device_log_length++] = ',';
    memcpy(device_log + device_log_length, text, n + 1);
    device_log_length += n;
}

/* The number is compared before it is incremented, so fail_at 2 fails the third call and no other. */
static int32_t next_status(void) { return device_calls++ == device_fail_at ? device_fail_status : 0; }

static uint32_t fs_queue(const uint8_t* fs) { return *(const uint32_t*)(fs + 4); }
static int32_t fs_channel(const uint8_t* fs) { return *(const int32_t*)(fs + 8); }
static int32_t fs_inode_start(const uint8_t* fs) { return *(const int32_t*)(fs + 0x60); }

static int32_t select_bank(uint8_t* fs) {
    char text[32];
    snprintf(text, sizeof text, "S%x", fs[0x65]);
    log_entry(text);
    return next_status();
}

static int32_t read_block(uint32_t queue, int32_t channel, uint16_t block, uint8_t* data) {
    char text[64];
    snprintf(text, sizeof text, "R%x/%x/%x", (unsigned)queue, (unsigned)channel, block);
    log_entry(text);
    int32_t status = next_status();
    /* The contents depend on block and offset, so a sum reveals which blocks were read: block 8
       starts 248, 255, 6. A failed read leaves data alone. */
    if (status == 0)
        for (int k = 0; k < 32; k++) data[k] = (uint8_t)(block * 31 + k * 7);
    return status;
}

static int32_t write_block(uint32_t queue, int32_t channel, uint16_t block, const uint8_t* data, int32_t force) {
    unsigned sum = 0;
    for (int k = 0; k < 32; k++) sum += data[k];
    char text[80];
    snprintf(text, sizeof text, "W%x/%x/%x/%x:%x", (unsigned)queue, (unsigned)channel, block, (unsigned)force, sum);
    log_entry(text);
    return next_status();
}

uint16_t ref_sumcalc(const uint8_t* data, int32_t length) {
    uint16_t sum = 0;
    for (int32_t k = 0; k < length; k++) sum = (uint16_t)(sum + data[k]);
    return sum;
}

int32_t ref_id_checksum(const uint8_t* data, uint16_t* checksum, uint16_t* inverse) {
    *checksum = *inverse = 0;
    for (int k = 0; k < 14; k++) {
        /* Since a word plus its complement is 0xFFFF, fourteen of them make the two totals add up
           to 0xFFF2 modulo 65536. */
        uint16_t word = (uint16_t)((data[2 * k] << 8) | data[2 * k + 1]);
        *checksum = (uint16_t)(*checksum + word);
        *inverse = (uint16_t)(*inverse + (uint16_t)~word);
    }
    return 0;
}

int32_t ref_block_sum(uint8_t* fs, uint8_t page, uint16_t* sum, uint8_t bank) {
    uint8_t buffer[32];
    fs[0x65] = bank;
    int32_t status = select_bank(fs);
    if (status) return status;
    for (int i = 0; i < 8; i++) {
        memset(buffer, 0, sizeof buffer);
        status = read_block(fs_queue(fs), fs_channel(fs), (uint16_t)(page * 8 + i), buffer);
        if (status) {
            /* Bank 0 is selected again even after a failed read, but that select's status is
               ignored so the read error is the one returned. */
            fs[0x65] = 0;
            select_bank(fs);
            return status;
        }
        *sum = (uint16_t)(*sum + ref_sumcalc(buffer, 32));
    }
    fs[0x65] = 0;
    return select_bank(fs);
}

int32_t ref_clear_page(uint8_t* fs, int32_t page, const uint8_t* data, uint8_t bank) {
    fs[0x65] = bank;
    int32_t status = select_bank(fs);
    if (status) return status;
    for (int i = 0; i < 8; i++) {
        status = write_block(fs_queue(fs), fs_channel(fs), (uint16_t)(page * 8 + i), data, 0);
        if (status) break;
    }
    fs[0x65] = 0;
    int32_t selected = select_bank(fs);
    /* A write error takes precedence over an error from switching back to bank 0. */
    return status ? status : selected;
}

int32_t ref_declear_page(uint8_t* fs, uint16_t* table, int32_t count, int32_t* first, uint8_t bank,
                         int32_t* taken, int32_t* last) {
    static const uint8_t zeros[32];
    /* Bank 0 searches from the first data page; other banks start at page 1. */
    int32_t j = bank > 0 ? 1 : fs_inode_start(fs);
    for (; j < 128; j++)
        if (table[j] == 3) break;
    if (j >= 128) {
        *first = -1;
        return 0;
    }
    int32_t spage = j, previous = j;
    *taken = 1;
    for (j++; *taken < count && j < 128; j++) {
        if (table[j] == 3) {
            /* The previous page is linked only once its successor is known. With pages 5 and 9
               free, count 2 and bank 0, table[5] becomes 9, then table[9] becomes 1 below. */
            table[previous] = (uint16_t)((bank << 8) | j);
            int32_t status = ref_clear_page(fs, previous, zeros, bank);
            if (status) return status;
            previous = j;
            (*taken)++;
        }
    }
    *first = spage;
    /* Pages ran out: last names the page still to be linked, whose entry stays 3 and which is not
       cleared. Testing taken as well keeps a request completed by page 127 out of this case. */
    if (j == 128 && *taken < count) {
        *last = previous;
        return 0;
    }
    table[previous] = 1;
    int32_t status = ref_clear_page(fs, previous, zeros, bank);
    *last = 0;
    return status;
}

/* A walk longer than 512 steps can only be going round freed pages forever: it is
 * reported as an inconsistent table (status 3). */
int32_t ref_release_pages(uint8_t* fs, uint16_t* table, uint8_t start, uint16_t* sum, uint8_t bank,
                          uint16_t* last, int32_t free_start) {
    uint16_t next = table[start];
    int32_t inode_start = fs_inode_start(fs);
    /* The end mark 1 has no bank in its high byte, so the current bank is used. */
    int next_bank = next == 1 ? bank : next >> 8;
    int32_t first_data = next_bank > 0 ? 1 : inode_start;
    if (next != 1 && (int32_t)(next & 0xFF) < first_data) return 3;
    *last = next;
    /* Only the exact value 1 frees the starting page; its blocks are summed either way. */
    if (free_start == 1) table[start] = 3;
    int32_t status = ref_block_sum(fs, start, sum, bank);
    if (status) return status;
    if (next == 1) return 0;
    int steps = 0;
    while ((int32_t)next >= inode_start) {
        if (++steps > 512) return 3;
        uint8_t page = (uint8_t)next;
        /* The link must be read before the entry is overwritten with the free mark. */
        next = table[page];
        table[page] = 3;
        status = ref_block_sum(fs, page, sum, bank);
        if (status) return status;
        /* A link into another bank stops the walk and is handed back through last. In a nonzero
           bank the end mark 1 also stops here, its high byte being 0. */
        if ((next >> 8) != bank) break;
    }
    *last = next;
    return 0;
}
