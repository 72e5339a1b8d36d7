#pragma once
// The test kernel's header: its first instruction branches over it. The host tool
// patches the image's size and CRC-32 in; the kernel checks them when it runs. Plain
// macros, since the entry code in assembly uses them too.
#define TEST_KERNEL_LOAD_ADDRESS 0x80060000
#define TEST_KERNEL_MAGIC 0x544b524e /* "TKRN" */
#define TEST_KERNEL_MAGIC_OFFSET 8
#define TEST_KERNEL_SIZE_OFFSET 12
#define TEST_KERNEL_CRC_OFFSET 16
#define TEST_KERNEL_HEADER_END 20
// The largest kernel that the loader can unpack below its link address 0x81800000.
#define TEST_KERNEL_MAX_BYTES 24772608
