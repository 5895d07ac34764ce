#pragma once

class HashTable;

// The table from character-set names (ASCII case-insensitive) to Windows code pages.
HashTable* BuildCharsetTable();
void DeleteCharsetTable(HashTable* table);
// The code page of a name; -1 when absent or without a table.
int LookupCharset(const HashTable* table, const char* name);
