/* Resource numbers shared by Nelvora.rc and the Windows backend. */
#ifndef NELVORA_RESOURCE_H
#define NELVORA_RESOURCE_H

/* The application icon: the lowest icon number, so it is also the file's icon. */
#define IDI_NELVORA 1
/* The list view's pictures, in image-list order from this number on. */
#define IDI_WIRED 200
#define IDI_WIRELESS 201

#endif
