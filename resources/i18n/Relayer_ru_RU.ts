<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>AccountsView</name>
    <message>
        <source>Accounts of %1</source>
        <translation>Объекты ретранслятора %1</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Объект</translation>
    </message>
    <message>
        <source>Input</source>
        <translation>Вход</translation>
    </message>
    <message>
        <source>Last heard</source>
        <translation>Последняя связь</translation>
    </message>
    <message>
        <source>Last event</source>
        <translation>Последнее событие</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Relay mean, ms</source>
        <translation>Передача, среднее, мс</translation>
    </message>
    <message>
        <source>Relay 95%, ms</source>
        <translation>Передача, 95%, мс</translation>
    </message>
    <message>
        <source>silent since %1</source>
        <translation>нет связи с %1</translation>
    </message>
    <message>
        <source>reporting</source>
        <translation>на связи</translation>
    </message>
    <message>
        <source>reporting (not supervised)</source>
        <translation>на связи (без контроля)</translation>
    </message>
    <message>
        <source>Events %1, link tests %2, acknowledged %3, refused %4
Relay time since start: %5 events, mean %6 ms, 95% %7 ms, max %8 ms
Last hour: %9 events, mean %10 ms, 95% %11 ms, max %12 ms</source>
        <translation>События: %1, проверки связи: %2, подтверждено: %3, отказано: %4
Время передачи с запуска: событий %5, среднее %6 мс, 95% %7 мс, максимум %8 мс
За последний час: событий %9, среднее %10 мс, 95% %11 мс, максимум %12 мс</translation>
    </message>
    <message>
        <source>Accounts: %1, silent: %2</source>
        <translation>Объектов: %1, без связи: %2</translation>
    </message>
</context>
<context>
    <name>AddDescription</name>
    <message>
        <source>Add description</source>
        <translation>Добавить описание</translation>
    </message>
    <message>
        <source>(optional)</source>
        <translation>(необязательно)</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Add relayer</source>
        <translation>Добавить ретранслятор</translation>
    </message>
    <message>
        <source>Cancel adding the relayer</source>
        <translation>Отменить добавление ретранслятора</translation>
    </message>
    <message>
        <source>Relayer description</source>
        <translation>Описание ретранслятора</translation>
    </message>
    <message>
        <source>Adding description is optional. You can
always add them later in the relayer settings.</source>
        <translation>Описание добавлять необязательно. Его всегда
можно добавить позже в настройках ретранслятора.</translation>
    </message>
</context>
<context>
    <name>AddInputDialog</name>
    <message>
        <source>Adding an input COM port</source>
        <translation>Добавление входного COM-порта</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Add input port</source>
        <translation>Добавить входной порт</translation>
    </message>
    <message>
        <source>Editing an input</source>
        <translation>Изменение входа</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
<context>
    <name>AddInputs</name>
    <message>
        <source>Add inputs</source>
        <translation>Добавить входы</translation>
    </message>
    <message>
        <source>Add description</source>
        <translation>Добавить описание</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Add relayer</source>
        <translation>Добавить ретранслятор</translation>
    </message>
    <message>
        <source>Cancel adding the relayer</source>
        <translation>Отменить добавление ретранслятора</translation>
    </message>
    <message>
        <source>Adding input connections is optional. You can
always add them later in the relayer settings.</source>
        <translation>Входные подключения добавлять необязательно. Их всегда
можно добавить позже в настройках ретранслятора.</translation>
    </message>
</context>
<context>
    <name>AddRelayer</name>
    <message>
        <source>Add relayer</source>
        <translation>Добавить ретранслятор</translation>
    </message>
    <message>
        <source>Output settings</source>
        <translation>Настройки выхода</translation>
    </message>
    <message>
        <source>Add inputs</source>
        <translation>Добавить входы</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Cancel adding the relayer</source>
        <translation>Отменить добавление ретранслятора</translation>
    </message>
    <message>
        <source>A relayer with these settings
already exists</source>
        <translation>Ретранслятор с такими настройками
уже существует</translation>
    </message>
</context>
<context>
    <name>AddUser</name>
    <message>
        <source>Add user</source>
        <translation>Добавить пользователя</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Имя пользователя</translation>
    </message>
    <message>
        <source>The user already exists</source>
        <translation>Такой пользователь уже существует</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Repeat password</source>
        <translation>Повторите пароль</translation>
    </message>
    <message>
        <source>Incorrect password repeat</source>
        <translation>Пароли не совпадают</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
</context>
<context>
    <name>AppSettings</name>
    <message>
        <source>ON</source>
        <translation>ВКЛ</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>ВЫКЛ</translation>
    </message>
    <message>
        <source>Launch at OS startup is %1</source>
        <translation>Запуск при старте ОС: %1</translation>
    </message>
</context>
<context>
    <name>CodeInfo</name>
    <message>
        <source>Output code %1 does not have four digits: the qualifier (1 new event, 3 restore, 6 status) and the three-digit event code, for example 1130.</source>
        <translation>Выходной код %1 не из четырёх цифр: нужны квалификатор (1 — новое событие, 3 — восстановление, 6 — состояние) и трёхзначный код события, например 1130.</translation>
    </message>
    <message>
        <source>Output code %1 starts with %2: the first digit is the qualifier and must be 1 (new event), 3 (restore) or 6 (status).</source>
        <translation>Выходной код %1 начинается с %2: первая цифра — квалификатор, он должен быть 1 (новое событие), 3 (восстановление) или 6 (состояние).</translation>
    </message>
    <message>
        <source>Row %1 (input code %2): %3</source>
        <translation>Строка %1 (входной код %2): %3</translation>
    </message>
</context>
<context>
    <name>ConnectionSettingsForm</name>
    <message>
        <source>TCP server %1:%2</source>
        <translation>TCP-сервер %1:%2</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Подключение</translation>
    </message>
</context>
<context>
    <name>EditInputs</name>
    <message>
        <source>Edit inputs</source>
        <translation>Изменение входов</translation>
    </message>
    <message>
        <source>Inputs (0)</source>
        <translation>Входы (0)</translation>
    </message>
    <message>
        <source>Add input</source>
        <translation>Добавить вход</translation>
    </message>
    <message>
        <source>Edit input connection</source>
        <translation>Изменить входное подключение</translation>
    </message>
    <message>
        <source>Inputs (%1)</source>
        <translation>Входы (%1)</translation>
    </message>
</context>
<context>
    <name>EditRelayer</name>
    <message>
        <source>Edit relayer</source>
        <translation>Изменение ретранслятора</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Inputs</source>
        <translation>Входы</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
<context>
    <name>EditUser</name>
    <message>
        <source>Edit name</source>
        <translation>Изменить имя</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Имя пользователя</translation>
    </message>
    <message>
        <source>The user already exists</source>
        <translation>Такой пользователь уже существует</translation>
    </message>
    <message>
        <source>Edit password</source>
        <translation>Изменить пароль</translation>
    </message>
    <message>
        <source>Current password</source>
        <translation>Текущий пароль</translation>
    </message>
    <message>
        <source>Incorrect password</source>
        <translation>Неверный пароль</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Новый пароль</translation>
    </message>
    <message>
        <source>Repeat new password</source>
        <translation>Повторите новый пароль</translation>
    </message>
    <message>
        <source>Incorrect password repeat</source>
        <translation>Пароли не совпадают</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Изменить</translation>
    </message>
</context>
<context>
    <name>EventCodes</name>
    <message>
        <source>Event codes</source>
        <translation>Коды событий</translation>
    </message>
    <message>
        <source>Add table</source>
        <translation>Добавить таблицу</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Duplicate table</source>
        <translation>Копировать таблицу</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Delete table</source>
        <translation>Удалить таблицу</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Only active</source>
        <translation>Только активные</translation>
    </message>
    <message>
        <source>Add event</source>
        <translation>Добавить событие</translation>
    </message>
    <message>
        <source>Reset changes</source>
        <translation>Сбросить изменения</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Input title</source>
        <translation>Описание входа</translation>
    </message>
    <message>
        <source>Output title</source>
        <translation>Описание выхода</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Активно</translation>
    </message>
    <message>
        <source>Input code</source>
        <translation>Входной код</translation>
    </message>
    <message>
        <source>Output code</source>
        <translation>Выходной код</translation>
    </message>
    <message>
        <source>Repeat input codes:
%1</source>
        <translation>Повторяющиеся входные коды:
%1</translation>
    </message>
    <message>
        <source>Delete event</source>
        <translation>Удалить событие</translation>
    </message>
    <message>
        <source>Create a replacement table first.</source>
        <translation>Сначала создайте таблицу замены.</translation>
    </message>
    <message>
        <source>No replacement table is selected.</source>
        <translation>Таблица замены не выбрана.</translation>
    </message>
    <message>
        <source>%1 replacing codes were applied</source>
        <translation>Применено кодов замены: %1</translation>
    </message>
    <message>
        <source>All replacing codes removed</source>
        <translation>Все коды замены сняты</translation>
    </message>
    <message>
        <source>New table name:</source>
        <translation>Имя новой таблицы:</translation>
    </message>
    <message>
        <source>Select a table to duplicate.</source>
        <translation>Выберите таблицу для копирования.</translation>
    </message>
    <message>
        <source>Table name for the copy:</source>
        <translation>Имя таблицы для копии:</translation>
    </message>
    <message>
        <source>Select a table to delete.</source>
        <translation>Выберите таблицу для удаления.</translation>
    </message>
    <message>
        <source>Delete the replacement table &quot;%1&quot;?
Lines using it will be switched to &quot;No replacement&quot;.</source>
        <translation>Удалить таблицу замены «%1»?
Линии, которые её используют, будут переключены на «Без замены».</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Unable to delete the table.</source>
        <translation>Не удалось удалить таблицу.</translation>
    </message>
    <message>
        <source>Replacement table</source>
        <translation>Таблица замены</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>%1 replacing codes were saved; no relayer uses this table</source>
        <translation>Сохранено кодов замены: %1; эту таблицу не использует ни одна трансляция</translation>
    </message>
    <message>
        <source>Saved without active replacing codes</source>
        <translation>Сохранено без активных кодов замены</translation>
    </message>
    <message>
        <source>These active rows never match an event: input codes have four digits, the qualifier (1 new event, 3 restore) followed by the three-digit event code, for example 1130 and 3130.
Input codes below 1000: %1</source>
        <translation>Эти активные строки не совпадут ни с одним событием: входной код состоит из четырёх цифр — квалификатора (1 — новое событие, 3 — восстановление) и трёхзначного кода события, например 1130 и 3130.
Входные коды меньше 1000: %1</translation>
    </message>
    <message>
        <source>The table &quot;%1&quot; has unsaved changes. Save them?</source>
        <translation>В таблице «%1» есть несохранённые изменения. Сохранить их?</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Не сохранять</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>Остаться</translation>
    </message>
    <message>
        <source>Codes have four digits: the qualifier (1 new event, 3 restore, 6 status) and the three-digit event code. 1130 is a new event 130, 3130 its restore.</source>
        <translation>Коды состоят из четырёх цифр: квалификатор (1 — новое событие, 3 — восстановление, 6 — состояние) и трёхзначный код события. 1130 — новое событие 130, 3130 — его восстановление.</translation>
    </message>
    <message>
        <source>Four digits: qualifier (1 new event, 3 restore, 6 status) and event code, for example 1130</source>
        <translation>Четыре цифры: квалификатор (1 — новое событие, 3 — восстановление, 6 — состояние) и код события, например 1130</translation>
    </message>
    <message>
        <source>Row %1 (input code %2): %3</source>
        <translation>Строка %1 (входной код %2): %3</translation>
    </message>
    <message>
        <source>The table is not saved: a station cannot read what these active rows would send.
%1</source>
        <translation>Таблица не сохранена: пульт не сможет прочитать то, что отправили бы эти активные строки.
%1</translation>
    </message>
    <message>
        <source>Unable to create the table: a table named &quot;%1&quot; already exists.</source>
        <translation>Не удалось создать таблицу: таблица «%1» уже существует.</translation>
    </message>
    <message>
        <source>Unable to create the table &quot;%1&quot;: the file cannot be written in %2.</source>
        <translation>Не удалось создать таблицу «%1»: не удаётся записать файл в %2.</translation>
    </message>
    <message>
        <source>Unable to duplicate the table: a table named &quot;%1&quot; already exists.</source>
        <translation>Не удалось скопировать таблицу: таблица «%1» уже существует.</translation>
    </message>
    <message>
        <source>Unable to duplicate the table: the table &quot;%1&quot; no longer exists.</source>
        <translation>Не удалось скопировать таблицу: таблицы «%1» больше нет.</translation>
    </message>
    <message>
        <source>Unable to duplicate the table &quot;%1&quot; as &quot;%2&quot;: its file cannot be read or holds nothing, or the copy cannot be written in %3.</source>
        <translation>Не удалось скопировать таблицу «%1» как «%2»: её файл не читается или пуст, либо копию не удаётся записать в %3.</translation>
    </message>
</context>
<context>
    <name>GeneralSettings</name>
    <message>
        <source>General settings</source>
        <translation>Общие настройки</translation>
    </message>
    <message>
        <source>Interface</source>
        <translation>Интерфейс</translation>
    </message>
    <message>
        <source>Font size</source>
        <translation>Размер шрифта</translation>
    </message>
    <message>
        <source> pt</source>
        <translation> пт</translation>
    </message>
    <message>
        <source>Reset font size</source>
        <translation>Сбросить размер</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>Language changes take effect after restarting the application.</source>
        <translation>Смена языка вступит в силу после перезапуска приложения.</translation>
    </message>
    <message>
        <source>Launch at OS startup</source>
        <translation>Запускать при старте ОС</translation>
    </message>
    <message>
        <source>Start minimized</source>
        <translation>Запускать свёрнутым</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Фильтр</translation>
    </message>
    <message>
        <source>Clear log</source>
        <translation>Очистить журнал</translation>
    </message>
    <message>
        <source>Trace</source>
        <translation>Трассировка</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Отладка</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Critical</source>
        <translation>Критическая</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>Системный язык</translation>
    </message>
    <message>
        <source>Journal</source>
        <translation>Журнал</translation>
    </message>
</context>
<context>
    <name>InfoBox</name>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>In background</source>
        <translation>В фоне</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Выйти</translation>
    </message>
</context>
<context>
    <name>InputTableModel</name>
    <message>
        <source>Input</source>
        <translation>Вход</translation>
    </message>
    <message>
        <source>Connection name</source>
        <translation>Имя
подключения</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Протокол</translation>
    </message>
    <message>
        <source>Port status</source>
        <translation>Состояние
порта</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Действия</translation>
    </message>
</context>
<context>
    <name>Inputs</name>
    <message>
        <source>There are no input connections</source>
        <translation>Нет входящих подключений</translation>
    </message>
    <message>
        <source>Type %1
Local %2:%3
Remote %4:%5</source>
        <translation>Тип %1
Локальный %2:%3
Удалённый %4:%5</translation>
    </message>
    <message>
        <source>Type %1
Remote %2:%3</source>
        <translation>Тип %1
Удалённый %2:%3</translation>
    </message>
    <message>
        <source>Type COM
Port %1</source>
        <translation>Тип COM
Порт %1</translation>
    </message>
    <message>
        <source>TCP server</source>
        <translation>TCP-сервер</translation>
    </message>
    <message>
        <source>
Device IP %1</source>
        <translation>
IP устройства %1</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Отключено</translation>
    </message>
    <message>
        <source>Start input connection</source>
        <translation>Запустить входящее подключение</translation>
    </message>
    <message>
        <source>Delete input connection</source>
        <translation>Удалить входящее подключение</translation>
    </message>
    <message>
        <source>Stop input connection</source>
        <translation>Остановить входящее подключение</translation>
    </message>
    <message>
        <source>Input &quot;%1&quot; is running. Deleting it closes its port. Delete it?</source>
        <translation>Вход «%1» работает. Удаление закроет его порт. Удалить?</translation>
    </message>
    <message>
        <source>Delete input &quot;%1&quot;?</source>
        <translation>Удалить вход «%1»?</translation>
    </message>
    <message>
        <source>Delete input</source>
        <translation>Удаление входа</translation>
    </message>
    <message>
        <source>Port open</source>
        <translation>Порт открыт</translation>
    </message>
    <message>
        <source>Listening</source>
        <translation>Прослушивание</translation>
    </message>
    <message>
        <source>Port busy</source>
        <translation>Порт занят</translation>
    </message>
    <message>
        <source>Another program holds this port, or this user may not open it. The input tries again.</source>
        <translation>Порт занят другой программой, или у этого пользователя нет прав его открыть. Вход пробует снова.</translation>
    </message>
    <message>
        <source>Another program holds this address and port. The input tries again.</source>
        <translation>Адрес и порт заняты другой программой. Вход пробует снова.</translation>
    </message>
    <message>
        <source>Another program holds this address and port. Start the input again once it is free.</source>
        <translation>Адрес и порт заняты другой программой. Запустите вход снова, когда они освободятся.</translation>
    </message>
    <message>
        <source>Port missing</source>
        <translation>Порта нет</translation>
    </message>
    <message>
        <source>This port does not exist on this computer. The input tries again.</source>
        <translation>Такого порта на этом компьютере нет. Вход пробует снова.</translation>
    </message>
    <message>
        <source>This computer has no such local address.</source>
        <translation>У этого компьютера нет такого локального адреса.</translation>
    </message>
    <message>
        <source>Port refused</source>
        <translation>Порт не открыт</translation>
    </message>
    <message>
        <source>The system refused to open the port; the journal says why.</source>
        <translation>Система отказала в открытии порта; причина — в журнале.</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Остановлено</translation>
    </message>
    <message>
        <source>The input starts with its relayer.</source>
        <translation>Вход запустится вместе со своей трансляцией.</translation>
    </message>
</context>
<context>
    <name>JsonManager</name>
    <message>
        <source>Written location not found</source>
        <translation>Не найдено место для записи файлов</translation>
    </message>
    <message>
        <source>An error occurred while opening the json file</source>
        <translation>Ошибка при открытии файла json</translation>
    </message>
    <message>
        <source>An error occurred (%1) while parsing the json file</source>
        <translation>Ошибка (%1) при разборе файла json</translation>
    </message>
    <message>
        <source>An error occurred while saving the json file</source>
        <translation>Ошибка при сохранении файла json</translation>
    </message>
    <message>
        <source>An error occurred while creating the file %1</source>
        <translation>Ошибка при создании файла %1</translation>
    </message>
    <message>
        <source>Table name cannot be empty.</source>
        <translation>Имя таблицы не может быть пустым.</translation>
    </message>
    <message>
        <source>Table name is too long (maximum 100 characters).</source>
        <translation>Имя таблицы слишком длинное (не более 100 символов).</translation>
    </message>
    <message>
        <source>Table name contains forbidden characters: \ / % &lt; &gt; : &quot; | ? * .</source>
        <translation>Имя таблицы содержит запрещённые символы: \ / % &lt; &gt; : &quot; | ? * .</translation>
    </message>
    <message>
        <source>This name is reserved by the operating system.</source>
        <translation>Это имя зарезервировано операционной системой.</translation>
    </message>
    <message>
        <source>This name is reserved by the program.</source>
        <translation>Это имя зарезервировано программой.</translation>
    </message>
    <message>
        <source>Input description</source>
        <translation>Исходное описание</translation>
    </message>
    <message>
        <source>Output description</source>
        <translation>Новое описание</translation>
    </message>
    <message>
        <source>An error occurred while parsing the codes file</source>
        <translation>Ошибка при разборе файла кодов</translation>
    </message>
    <message>
        <source>Codes file not found</source>
        <translation>Файл кодов не найден</translation>
    </message>
    <message>
        <source>Codes file is incorrect</source>
        <translation>Файл кодов некорректен</translation>
    </message>
    <message>
        <source>Unable to encrypt user passwords. The users file was not changed.</source>
        <translation>Не удалось зашифровать пароли пользователей. Файл пользователей не изменён.</translation>
    </message>
    <message>
        <source>Unable to decrypt user passwords. The users file was not changed.</source>
        <translation>Не удалось расшифровать пароли пользователей. Файл пользователей не изменён.</translation>
    </message>
</context>
<context>
    <name>Login</name>
    <message>
        <source>RelayStation</source>
        <translation>RelayStation</translation>
    </message>
    <message>
        <source>No user exists yet. Choose the name and password of the first user.</source>
        <translation>Пользователей ещё нет. Задайте имя и пароль первого пользователя.</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Пользователь</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Repeat password</source>
        <translation>Повторите пароль</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Войти</translation>
    </message>
    <message>
        <source>Create and log in</source>
        <translation>Создать и войти</translation>
    </message>
    <message>
        <source>Insert user&apos;s name</source>
        <translation>Введите имя пользователя</translation>
    </message>
    <message>
        <source>Insert user&apos;s password</source>
        <translation>Введите пароль пользователя</translation>
    </message>
    <message>
        <source>Too many failed attempts. Try again in %1 s.</source>
        <translation>Слишком много неудачных попыток. Повторите через %1 с.</translation>
    </message>
    <message>
        <source>Incorrect login or password</source>
        <translation>Неверный логин или пароль</translation>
    </message>
    <message>
        <source>Too many failed attempts. Logging in is paused for %1 s.</source>
        <translation>Слишком много неудачных попыток. Вход приостановлен на %1 с.</translation>
    </message>
    <message>
        <source>The passwords do not match.</source>
        <translation>Пароли не совпадают.</translation>
    </message>
    <message>
        <source>Users exist already. Log in as one of them.</source>
        <translation>Пользователи уже есть. Войдите под одним из них.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Relayers running: %1. Closing the program stops them, and their devices get no answers. Only an operator may do this: log in to close the program.</source>
        <translation>Работающих трансляций: %1. Закрытие программы остановит их, и их устройства не получат ответов. Это может сделать только оператор: войдите, чтобы закрыть программу.</translation>
    </message>
    <message>
        <source>Log in and close</source>
        <translation>Войти и закрыть</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Logger not created (%1)</source>
        <translation>Журнал не создан (%1)</translation>
    </message>
</context>
<context>
    <name>Protocol</name>
    <message>
        <source>None</source>
        <translation>Не выбран</translation>
    </message>
    <message>
        <source>Surgard</source>
        <translation>SurGard</translation>
    </message>
    <message>
        <source>DC-09</source>
        <translation>DC-09</translation>
    </message>
    <message>
        <source>Egida</source>
        <translation>Эгида</translation>
    </message>
    <message>
        <source>Ademco685</source>
        <translation>Ademco 685</translation>
    </message>
</context>
<context>
    <name>QAbstractSpinBox</name>
    <message>
        <source>&amp;Select All</source>
        <translation>&amp;Выделить всё</translation>
    </message>
    <message>
        <source>&amp;Step up</source>
        <translation>Шаг вв&amp;ерх</translation>
    </message>
    <message>
        <source>Step &amp;down</source>
        <translation>Шаг вн&amp;из</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Отменить</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Повторить</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>&amp;Вырезать</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Вс&amp;тавить</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Выделить всё</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>The service relayerd is already running on this data directory.
Stop it to run the desktop program.</source>
        <translation>Служба relayerd уже работает с этим каталогом данных.
Остановите её, чтобы запустить программу.</translation>
    </message>
    <message>
        <source>The application is already running.
You can only run one instance of the application.</source>
        <translation>Приложение уже запущено.
Можно запустить только один экземпляр приложения.</translation>
    </message>
    <message>
        <source>The program cannot make sure that it runs only once on its data directory, so it does not start.
%1
Check that the data directory exists and can be written.</source>
        <translation>Программа не может убедиться, что она единственная работает с папкой данных, поэтому не запускается.
%1
Проверьте, что папка данных существует и доступна для записи.</translation>
    </message>
</context>
<context>
    <name>QScrollBar</name>
    <message>
        <source>Scroll here</source>
        <translation>Прокрутить сюда</translation>
    </message>
    <message>
        <source>Left edge</source>
        <translation>К левой границе</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>Вверх</translation>
    </message>
    <message>
        <source>Right edge</source>
        <translation>К правой границе</translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation>Вниз</translation>
    </message>
    <message>
        <source>Page left</source>
        <translation>На страницу влево</translation>
    </message>
    <message>
        <source>Page up</source>
        <translation>На страницу вверх</translation>
    </message>
    <message>
        <source>Page right</source>
        <translation>На страницу вправо</translation>
    </message>
    <message>
        <source>Page down</source>
        <translation>На страницу вниз</translation>
    </message>
    <message>
        <source>Scroll left</source>
        <translation>Прокрутить влево</translation>
    </message>
    <message>
        <source>Scroll up</source>
        <translation>Прокрутить вверх</translation>
    </message>
    <message>
        <source>Scroll right</source>
        <translation>Прокрутить вправо</translation>
    </message>
    <message>
        <source>Scroll down</source>
        <translation>Прокрутить вниз</translation>
    </message>
</context>
<context>
    <name>QUnicodeControlCharacterMenu</name>
    <message>
        <source>LRM Left-to-right mark</source>
        <translation>LRM Признак письма слева направо</translation>
    </message>
    <message>
        <source>RLM Right-to-left mark</source>
        <translation>RLM Признак письма справа налево</translation>
    </message>
    <message>
        <source>ZWJ Zero width joiner</source>
        <translation>ZWJ Объединяющий символ нулевой ширины</translation>
    </message>
    <message>
        <source>ZWNJ Zero width non-joiner</source>
        <translation>ZWNJ Разделяющий символ нулевой ширины</translation>
    </message>
    <message>
        <source>ZWSP Zero width space</source>
        <translation>ZWSP Пробел нулевой ширины</translation>
    </message>
    <message>
        <source>LRE Start of left-to-right embedding</source>
        <translation>LRE Начало встраивания письма слева направо</translation>
    </message>
    <message>
        <source>RLE Start of right-to-left embedding</source>
        <translation>RLE Начало встраивания письма справа налево</translation>
    </message>
    <message>
        <source>LRO Start of left-to-right override</source>
        <translation>LRO Начало замены письма слева направо</translation>
    </message>
    <message>
        <source>RLO Start of right-to-left override</source>
        <translation>RLO Начало замены письма справа налево</translation>
    </message>
    <message>
        <source>PDF Pop directional formatting</source>
        <translation>PDF Признак окончания замены направления письма</translation>
    </message>
    <message>
        <source>LRI Left-to-right isolate</source>
        <translation>LRI Изоляция письма слева направо</translation>
    </message>
    <message>
        <source>RLI Right-to-left isolate</source>
        <translation>RLI Изоляция письма справа налево</translation>
    </message>
    <message>
        <source>FSI First strong isolate</source>
        <translation>FSI Изоляция по первому символу</translation>
    </message>
    <message>
        <source>PDI Pop directional isolate</source>
        <translation>PDI Признак окончания изоляции направления</translation>
    </message>
    <message>
        <source>Insert Unicode control character</source>
        <translation>Вставить управляющий символ Unicode</translation>
    </message>
</context>
<context>
    <name>QWidgetTextControl</name>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Отменить</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Повторить</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>&amp;Вырезать</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
    <message>
        <source>Copy &amp;Link Location</source>
        <translation>Копировать &amp;адрес ссылки</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Вс&amp;тавить</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Выделить всё</translation>
    </message>
</context>
<context>
    <name>RelayerEditFlow</name>
    <message>
        <source>RelayStation</source>
        <translation>RelayStation</translation>
    </message>
    <message>
        <source>A connection with these settings already exists.</source>
        <translation>Подключение с такими настройками уже существует.</translation>
    </message>
</context>
<context>
    <name>Relayers</name>
    <message>
        <source>Config file not valid</source>
        <translation>Файл конфигурации некорректен</translation>
    </message>
    <message>
        <source>Config file not updated</source>
        <translation>Файл конфигурации не обновлён</translation>
    </message>
    <message>
        <source>Add relayer</source>
        <translation>Добавить ретранслятор</translation>
    </message>
    <message>
        <source>All input connections are disabled.</source>
        <translation>Все входные подключения отключены.</translation>
    </message>
    <message>
        <source>Output
</source>
        <translation>Выход
</translation>
    </message>
    <message>
        <source>Connection name</source>
        <translation>Имя
подключения</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Протокол</translation>
    </message>
    <message>
        <source>Active
links</source>
        <translation>Активные
связи</translation>
    </message>
    <message>
        <source>All
links</source>
        <translation>Все
связи</translation>
    </message>
    <message>
        <source>Autostart</source>
        <translation>Автозапуск</translation>
    </message>
    <message>
        <source>Status
</source>
        <translation>Статус
</translation>
    </message>
    <message>
        <source>Description
</source>
        <translation>Описание
</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Действия</translation>
    </message>
    <message>
        <source>config.json holds members that are not as documented:</source>
        <translation>В config.json есть поля, не соответствующие описанию:</translation>
    </message>
    <message>
        <source>config.json cannot be read (%1). No relayer was loaded from it, and it is not saved over until you agree to replace it.</source>
        <translation>Файл config.json не читается (%1). Ретрансляторы из него не загружены, и он не будет перезаписан, пока вы не согласитесь его заменить.</translation>
    </message>
    <message>
        <source>%1: the stored DC-09 key cannot be read (%2).</source>
        <translation>%1: сохранённый ключ DC-09 не удаётся прочитать (%2).</translation>
    </message>
    <message>
        <source>Show input connections</source>
        <translation>Показать входные подключения</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Остановлен</translation>
    </message>
    <message>
        <source>Start translation</source>
        <translation>Запустить трансляцию</translation>
    </message>
    <message>
        <source>Enable all input connections</source>
        <translation>Включить все входные подключения</translation>
    </message>
    <message>
        <source>Edit translation</source>
        <translation>Изменить трансляцию</translation>
    </message>
    <message>
        <source>Delete translation</source>
        <translation>Удалить трансляцию</translation>
    </message>
    <message>
        <source>Not runnable</source>
        <translation>Не может работать</translation>
    </message>
    <message>
        <source>Launched</source>
        <translation>Запущен</translation>
    </message>
    <message>
        <source>Partially launched</source>
        <translation>Частично запущен</translation>
    </message>
    <message>
        <source>Stop translation</source>
        <translation>Остановить трансляцию</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Связь потеряна</translation>
    </message>
    <message>
        <source>Hide input connections</source>
        <translation>Скрыть входные подключения</translation>
    </message>
    <message>
        <source>RelayStation</source>
        <translation>RelayStation</translation>
    </message>
    <message>
        <source>config.json cannot be read (%1).
Replace it with the relayers shown here? A copy of the unreadable file is kept beside it.</source>
        <translation>Файл config.json не читается (%1).
Заменить его ретрансляторами, показанными здесь? Копия нечитаемого файла сохранится рядом с ним.</translation>
    </message>
    <message>
        <source>%1: the output cannot deliver: it %2.</source>
        <translation>%1: выход не может доставлять события (output %2).</translation>
    </message>
    <message>
        <source>Table: %1</source>
        <translation>Таблица: %1</translation>
    </message>
    <message>
        <source>No replacement table</source>
        <translation>Таблица замены не выбрана</translation>
    </message>
    <message>
        <source>Replacement table: %1</source>
        <translation>Таблица замены: %1</translation>
    </message>
    <message>
        <source>Accounts</source>
        <translation>Объекты</translation>
    </message>
    <message>
        <source>Accounts, silent: %1</source>
        <translation>Объекты, без связи: %1</translation>
    </message>
    <message>
        <source>Relayer &quot;%1&quot; is running. Deleting it stops it and closes the ports of its inputs. Delete it?</source>
        <translation>Ретранслятор «%1» работает. Удаление остановит его и закроет порты его входов. Удалить?</translation>
    </message>
    <message>
        <source>Delete relayer &quot;%1&quot; with its inputs?</source>
        <translation>Удалить ретранслятор «%1» вместе с его входами?</translation>
    </message>
    <message>
        <source>Delete relayer</source>
        <translation>Удаление ретранслятора</translation>
    </message>
    <message>
        <source>Input fault</source>
        <translation>Сбой входа</translation>
    </message>
    <message>
        <source>The relayer has no input connections. Add one in its settings.</source>
        <translation>У трансляции нет входящих подключений. Добавьте подключение в её настройках.</translation>
    </message>
    <message>
        <source>No input connection of &quot;%1&quot; is enabled, so starting it would relay nothing.
Enable all its input connections (%2) and start it?</source>
        <translation>Ни одно входящее подключение трансляции «%1» не включено, и запуск ничего бы не передавал.
Включить все её входящие подключения (%2) и запустить её?</translation>
    </message>
    <message>
        <source>Enable all and start</source>
        <translation>Включить все и запустить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>RemoveRelayer</name>
    <message>
        <source>Translation delete</source>
        <translation>Удаление трансляции</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>UserRuleTexts</name>
    <message>
        <source>The name must not contain control characters</source>
        <translation>Имя не должно содержать управляющих символов</translation>
    </message>
    <message>
        <source>The name can have at most %1 characters</source>
        <translation>Имя может содержать не более %1 символов</translation>
    </message>
    <message>
        <source>The password must have at least %1 characters</source>
        <translation>Пароль должен содержать не менее %1 символов</translation>
    </message>
    <message>
        <source>The password can have at most %1 characters</source>
        <translation>Пароль может содержать не более %1 символов</translation>
    </message>
</context>
<context>
    <name>Users</name>
    <message>
        <source>Add user</source>
        <translation>Добавить пользователя</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Имя пользователя</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Действия</translation>
    </message>
    <message>
        <source>Change user password</source>
        <translation>Изменить пароль пользователя</translation>
    </message>
    <message>
        <source>Rename user</source>
        <translation>Переименовать пользователя</translation>
    </message>
    <message>
        <source>Delete user</source>
        <translation>Удалить пользователя</translation>
    </message>
    <message>
        <source>It is forbidden to delete
the last user</source>
        <translation>Запрещено удалять
последнего пользователя</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the user?</source>
        <translation>Вы уверены, что хотите удалить пользователя?</translation>
    </message>
    <message>
        <source>User delete</source>
        <translation>Удаление пользователя</translation>
    </message>
    <message>
        <source>The user already exists</source>
        <translation>Такой пользователь уже существует</translation>
    </message>
    <message>
        <source>The user &quot;%1&quot; is no longer in the users file; nothing was changed.</source>
        <translation>Пользователя «%1» больше нет в файле пользователей; ничего не изменено.</translation>
    </message>
    <message>
        <source>You are logged in as this user
and cannot delete it</source>
        <translation>Вы вошли под этим пользователем
и не можете его удалить</translation>
    </message>
</context>
<context>
    <name>WarningBox</name>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ок</translation>
    </message>
</context>
<context>
    <name>Widgets</name>
    <message>
        <source>Connection name</source>
        <translation>Имя подключения</translation>
    </message>
    <message>
        <source>Input type</source>
        <translation>Тип входа</translation>
    </message>
    <message>
        <source>Com-port</source>
        <translation>COM-порт</translation>
    </message>
    <message>
        <source>TCP</source>
        <translation>TCP</translation>
    </message>
    <message>
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message>
        <source>Required field</source>
        <translation>Обязательное поле</translation>
    </message>
    <message>
        <source>Network adapter</source>
        <translation>Сетевой адаптер</translation>
    </message>
    <message>
        <source>Local port</source>
        <translation>Локальный порт</translation>
    </message>
    <message>
        <source>Remote IP address</source>
        <translation>Удалённый IP-адрес</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Порт</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Протокол</translation>
    </message>
    <message>
        <source>Surgard</source>
        <translation>Surgard</translation>
    </message>
    <message>
        <source>SIA-DC09</source>
        <translation>SIA-DC09</translation>
    </message>
    <message>
        <source>Encryption key</source>
        <translation>Ключ шифрования</translation>
    </message>
    <message>
        <source>Baudrate</source>
        <translation>Скорость</translation>
    </message>
    <message>
        <source>1200</source>
        <translation>1200</translation>
    </message>
    <message>
        <source>2400</source>
        <translation>2400</translation>
    </message>
    <message>
        <source>4800</source>
        <translation>4800</translation>
    </message>
    <message>
        <source>9600</source>
        <translation>9600</translation>
    </message>
    <message>
        <source>19200</source>
        <translation>19200</translation>
    </message>
    <message>
        <source>38400</source>
        <translation>38400</translation>
    </message>
    <message>
        <source>57600</source>
        <translation>57600</translation>
    </message>
    <message>
        <source>115200</source>
        <translation>115200</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>Чётность</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>Биты данных</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>Стоповые биты</translation>
    </message>
    <message>
        <source>Convert object number from DEC to HEX</source>
        <translation>Преобразовать номер объекта из DEC в HEX</translation>
    </message>
    <message>
        <source>Shift of object number</source>
        <translation>Сдвиг номера объекта</translation>
    </message>
    <message>
        <source>Event qualifiers</source>
        <translation>Квалификаторы событий</translation>
    </message>
    <message>
        <source>1 / 3</source>
        <translation>1 / 3</translation>
    </message>
    <message>
        <source>E / R</source>
        <translation>E / R</translation>
    </message>
    <message>
        <source>Account number length</source>
        <translation>Длина номера объекта</translation>
    </message>
    <message>
        <source>4</source>
        <translation>4</translation>
    </message>
    <message>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <source>8</source>
        <translation>8</translation>
    </message>
    <message>
        <source>Replacement table</source>
        <translation>Таблица замен</translation>
    </message>
    <message>
        <source>Without confirmation</source>
        <translation>Без подтверждения</translation>
    </message>
    <message>
        <source>Repeat limit</source>
        <translation>Число повторов</translation>
    </message>
    <message>
        <source>Repeat timeout (sec)</source>
        <translation>Тайм-аут повтора (с)</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Duplicating settings</source>
        <translation>Дублирующиеся настройки</translation>
    </message>
    <message>
        <source>Range: -99999999 to 99999999. Final number = Object number + Shift.
Negative shifts decrease the number. If the result is below zero, a zero number is sent and a warning is logged.
Overflow limit depends on the selected account number length: 4 digits — 9999, 6 digits — 999999, 8 digits — 99999999.
If the limit is exceeded, the last 4, 6 or 8 digits are sent respectively and a warning is logged.
The result is padded with leading zeros to the selected account number length.</source>
        <translation>Диапазон: от -99999999 до 99999999. Итоговый номер = Номер объекта + Сдвиг.
Отрицательный сдвиг уменьшает номер. Если результат меньше нуля, отправляется нулевой номер и в журнал пишется предупреждение.
Предел переполнения зависит от выбранной длины номера объекта: 4 цифры — 9999, 6 цифр — 999999, 8 цифр — 99999999.
При превышении предела отправляются соответственно последние 4, 6 или 8 цифр и в журнал пишется предупреждение.
Результат дополняется ведущими нулями до выбранной длины номера объекта.</translation>
    </message>
    <message>
        <source>Input setting: the object number AAAA of a received message is converted from DEC to HEX when the message is translated into general data.
The number is read as a decimal value and written as uppercase hexadecimal digits, padded with leading zeros to the same width. For example, 1234 becomes 04D2.
A number that cannot be read as decimal is passed unchanged and a warning is logged.</source>
        <translation>Настройка входа: номер объекта AAAA принятого сообщения преобразуется из DEC в HEX при переводе сообщения в общие данные.
Номер читается как десятичное значение и записывается прописными шестнадцатеричными цифрами с ведущими нулями до той же ширины. Например, 1234 становится 04D2.
Номер, который нельзя прочитать как десятичный, передаётся без изменений, и в журнал пишется предупреждение.</translation>
    </message>
    <message>
        <source>AES-128, AES-192 or AES-256: enter exactly 32, 48 or 64 hexadecimal digits.</source>
        <translation>AES-128, AES-192 или AES-256: введите ровно 32, 48 или 64 шестнадцатеричные цифры.</translation>
    </message>
    <message>
        <source>No parity</source>
        <translation>Без чётности</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Чётная</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Нечётная</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Пробел</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Маркер</translation>
    </message>
    <message>
        <source>%1 bits</source>
        <translation>%1 бит</translation>
    </message>
    <message>
        <source>1 stop bit</source>
        <translation>1 стоповый бит</translation>
    </message>
    <message>
        <source>2 stop bits</source>
        <translation>2 стоповых бита</translation>
    </message>
    <message>
        <source>1.5 stop bit</source>
        <translation>1,5 стоповых бита</translation>
    </message>
    <message>
        <source>Relayer type</source>
        <translation>Тип ретранслятора</translation>
    </message>
    <message>
        <source>Adding an input %1-port</source>
        <translation>Добавление входа %1-порт</translation>
    </message>
    <message>
        <source>Remote port</source>
        <translation>Удалённый порт</translation>
    </message>
    <message>
        <source>All adapters</source>
        <translation>Все адаптеры</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Автоматически</translation>
    </message>
    <message>
        <source>Receive on all adapters or only on the selected adapter.</source>
        <translation>Принимать на всех адаптерах или только на выбранном.</translation>
    </message>
    <message>
        <source>Choose the adapter for sending, or let the system select it automatically.</source>
        <translation>Выберите адаптер для отправки или позвольте системе выбрать его автоматически.</translation>
    </message>
    <message>
        <source>TCP server</source>
        <translation>TCP-сервер</translation>
    </message>
    <message>
        <source>TCP client</source>
        <translation>TCP-клиент</translation>
    </message>
    <message>
        <source>%1 (unavailable)</source>
        <translation>%1 (недоступен)</translation>
    </message>
    <message>
        <source>No replacement</source>
        <translation>Без замены</translation>
    </message>
    <message>
        <source>Select port</source>
        <translation>Выберите порт</translation>
    </message>
    <message>
        <source>This port is no longer present on the computer</source>
        <translation>Этого порта больше нет на компьютере</translation>
    </message>
    <message>
        <source>Select an available network adapter</source>
        <translation>Выберите доступный сетевой адаптер</translation>
    </message>
    <message>
        <source>Enter a local listening port (1–65535)</source>
        <translation>Введите локальный порт прослушивания (1–65535)</translation>
    </message>
    <message>
        <source>Enter a valid remote IP address and port (1–65535)</source>
        <translation>Введите корректный удалённый IP-адрес и порт (1–65535)</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>Protocol and events</source>
        <translation>Протокол и события</translation>
    </message>
    <message>
        <source>Event delivery</source>
        <translation>Доставка событий</translation>
    </message>
    <message>
        <source>This port is not on the computer now; the stored port is kept</source>
        <translation>Этого порта сейчас нет на компьютере; сохранённый порт оставлен</translation>
    </message>
    <message>
        <source>Station link check</source>
        <translation>Проверка связи с пультом</translation>
    </message>
    <message>
        <source>After this many seconds without sending, the output checks the link to the security center: a Surgard heartbeat line or a DC-09 NULL message. Off, or 5 to 3600 seconds. A check not answered within the repeat time-out, or answered NAK, counts as a lost link: the relayer shows &quot;Connection lost&quot;, connects anew over TCP, and its inputs answer link tests with NAK until the security center answers again.</source>
        <translation>Через столько секунд без передачи выход проверяет связь с пультом: строкой heartbeat Surgard или сообщением DC-09 NULL. Выключено или от 5 до 3600 секунд. Проверка без ответа в течение тайм-аута повтора или с ответом NAK означает потерю связи: ретранслятор показывает «Связь потеряна», по TCP подключается заново, а его входы отвечают на тесты связи NAK, пока пульт снова не ответит.</translation>
    </message>
    <message>
        <source>Supervision time, s</source>
        <translation>Время контроля связи, с</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Выкл.</translation>
    </message>
    <message>
        <source> s</source>
        <translation> с</translation>
    </message>
    <message>
        <source>Input setting: an account (panel) heard on this input that then sends nothing, neither an event nor a link test, for this many seconds is reported to the station as a communication trouble (event 1 350, group 00, zone 000); when it is heard again a restore (3 350) goes out before its next event.
Range: 60 to 90000 seconds (25 hours). Off: no supervision.</source>
        <translation>Настройка входа: если объект (прибор), от которого приходили сообщения на этот вход, столько секунд ничего не передаёт (ни события, ни проверки связи), на пульт уходит неисправность связи (событие 1 350, раздел 00, зона 000); когда объект снова выходит на связь, перед его следующим событием уходит восстановление (3 350).
Диапазон: от 60 до 90000 секунд (25 часов). Выкл.: без контроля.</translation>
    </message>
    <message>
        <source>%1 s is shorter than the shortest supervision time; %2 s is set.</source>
        <translation>%1 с меньше наименьшего времени контроля; установлено %2 с.</translation>
    </message>
    <message>
        <source>Enter the key: 32, 48 or 64 hexadecimal digits (AES-128, AES-192 or AES-256).</source>
        <translation>Введите ключ: 32, 48 или 64 шестнадцатеричные цифры (AES-128, AES-192 или AES-256).</translation>
    </message>
    <message>
        <source>Choose a port from the list or type its name or path, for example /dev/serial/by-id/… or a pseudo-terminal.</source>
        <translation>Выберите порт из списка или введите его имя или путь, например /dev/serial/by-id/… или псевдотерминал.</translation>
    </message>
    <message>
        <source>Duplicating settings: relayer %1 has the input &quot;%2&quot; on this port.</source>
        <translation>Дублирующиеся настройки: у ретранслятора %1 на этом порту вход «%2».</translation>
    </message>
    <message>
        <source>Duplicating settings: this relayer has the input &quot;%1&quot; on this port.</source>
        <translation>Дублирующиеся настройки: у этого ретранслятора на этом порту вход «%1».</translation>
    </message>
    <message>
        <source>Duplicating settings: the output &quot;%1&quot; of a relayer uses the same connection.</source>
        <translation>Дублирующиеся настройки: то же подключение использует выход «%1» ретранслятора.</translation>
    </message>
    <message>
        <source>The key has %1 hexadecimal digits; it needs 32, 48 or 64.</source>
        <translation>Цифр в ключе: %1; нужно 32, 48 или 64.</translation>
    </message>
    <message>
        <source>There is no port %1 on this computer</source>
        <translation>На этом компьютере нет порта %1</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>RelayStation</source>
        <translation>RelayStation</translation>
    </message>
    <message>
        <source>Manage translations</source>
        <translation>Управление трансляциями</translation>
    </message>
    <message>
        <source>Relayers</source>
        <translation>Трансляции</translation>
    </message>
    <message>
        <source>Manage users</source>
        <translation>Управление пользователями</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Пользователи</translation>
    </message>
    <message>
        <source>Configure event code replacement</source>
        <translation>Настройка замены кодов событий</translation>
    </message>
    <message>
        <source>Event codes</source>
        <translation>Коды событий</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Open settings</source>
        <translation>Открыть настройки</translation>
    </message>
    <message>
        <source>  Settings</source>
        <translation>  Настройки</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Свернуть</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Развернуть</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Восстановить</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>ver. %1</source>
        <translation>вер. %1</translation>
    </message>
    <message>
        <source>Exit the program or leave it in the background?</source>
        <translation>Выйти из программы или оставить её работать в фоне?</translation>
    </message>
    <message>
        <source>Incorrect type of Output</source>
        <translation>Неверный тип выхода</translation>
    </message>
    <message>
        <source>Incorrect type of Input</source>
        <translation>Неверный тип входа</translation>
    </message>
    <message>
        <source>Unknown protocol</source>
        <translation>Неизвестный протокол</translation>
    </message>
    <message>
        <source>Version: %1</source>
        <translation>Версия: %1</translation>
    </message>
    <message>
        <source>Vantor. Relaying of alarm events for security monitoring.&lt;br&gt;Tel.: +7 (000) 000-00-00&lt;br&gt;&lt;a href=&quot;https://vantor.example&quot;&gt;vantor.example&lt;/a&gt; &amp;middot; &lt;a href=&quot;mailto:support@vantor.example&quot;&gt;support@vantor.example&lt;/a&gt;</source>
        <translation>Vantor. Ретрансляция тревожных событий для охранного мониторинга.&lt;br&gt;Тел.: +7 (000) 000-00-00&lt;br&gt;&lt;a href=&quot;https://vantor.example&quot;&gt;vantor.example&lt;/a&gt; &amp;middot; &lt;a href=&quot;mailto:support@vantor.example&quot;&gt;support@vantor.example&lt;/a&gt;</translation>
    </message>
    <message>
        <source>An error (%1) occurred while creating</source>
        <translation>Ошибка (%1) при создании</translation>
    </message>
    <message>
        <source>Logged-in operator</source>
        <translation>Оператор, выполнивший вход</translation>
    </message>
    <message>
        <source>Return to the login; the relayers keep running</source>
        <translation>Вернуться ко входу; ретрансляторы продолжают работать</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>Выйти</translation>
    </message>
    <message>
        <source>Operator: %1</source>
        <translation>Оператор: %1</translation>
    </message>
    <message>
        <source>Running relayers that will stop: %1.
Their devices get no answers until the program runs again. Close the program?</source>
        <translation>Будут остановлены работающие ретрансляторы: %1.
Их устройства не получат ответов, пока программа не запустится снова. Закрыть программу?</translation>
    </message>
    <message>
        <source>Close the program</source>
        <translation>Закрыть программу</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>%1 does not use the replacement table &quot;%2&quot;: codes are sent unchanged until these rows are corrected in &quot;Event codes&quot;.
%3</source>
        <translation>%1 не использует таблицу замены «%2»: коды передаются без замены, пока эти строки не исправлены в разделе «Коды событий».
%3</translation>
    </message>
</context>
</TS>
