/* Finds every date in a text with one compiled pattern. */
#include <stdio.h>
#include <string.h>

#include <zynch.h>

int main(void)
{
    const char* text = "Released 2012-09-27, patched 2013-01-15.";
    const int32_t length = (int32_t)strlen(text);

    /* The option g reports every match; a pattern with groups gives the
     * groups of each match (three records per date here). */
    ZynPatternState* dates = NULL;
    int32_t errOffset = 0;
    ZynStatus status = zynsRegExpInitAlloc("(\\d{4})-(\\d\\d)-(\\d\\d)", "g", &dates, &errOffset);
    if (status != StatusOk) {
        fprintf(stderr, "bad pattern: status %d at offset %d\n", status, errOffset);
        return 1;
    }
    ZynMatchRecord records[30];
    int32_t count = 30;
    status = zynsRegExpFind_8u((const Zyn8u*)text, length, dates, records, &count);
    for (int32_t i = 0; status == StatusOk && i + 2 < count; i += 3)
        printf("year %.*s, month %.*s, day %.*s\n", records[i].length, (const char*)records[i].start,
               records[i + 1].length, (const char*)records[i + 1].start, records[i + 2].length,
               (const char*)records[i + 2].start);
    zynsRegExpFree(dates);

    int32_t index = -1;
    zynsFind_8u((const Zyn8u*)text, length, (const Zyn8u*)"patched", 7, &index);
    printf("\"patched\" at %d\n", index);
    return status == StatusOk ? 0 : 1;
}
