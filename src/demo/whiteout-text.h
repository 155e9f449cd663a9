// whiteout-text.h: the lines the whiteout demo pours onto the screen, written for this
// project: sentences in many scripts and languages, some with combining marks and emoji,
// from a few bytes to several hundred. Only whiteout.cpp includes it.

constexpr const char* strs[] = {
    // English, plain ASCII
    "Worms.",
    "The cursor blinks twice and waits.",
    "Every cell holds one grapheme, one width, two colours and a handful of styles.",
    "Rain on the tin roof kept time with the modem all night.",
    "She drew the map in box characters and nobody got lost.",
    "A frame is only the difference between what was and what is.",
    "Tuesday's bread was better than Monday's, and Wednesday's was gone by noon.",
    "Press any key; the program will pretend it was the one it wanted.",
    "We counted the bytes twice and still came up one short of a sonnet.",
    "The lighthouse keeper wrote letters to the fog.",
    "If the terminal is narrow, the poem simply grows taller.",
    "Seven grey herons stood in the shallows like unfinished sentences.",
    "Nothing scrolls faster than a log file at three in the morning.",
    "The orchard smelled of cider long before anyone pressed an apple.",
    "Old keyboards remember every word typed on them, but they never tell.",
    "Half a block up, half a block down: that is how the pixels got taller.",
    "My grandmother kept her recipes in a tin box with a rusted lid and a blue ribbon.",
    "The tram bell rang once, the pigeons rose, and the square was quiet again.",
    "Colours fade, but the numbers that made them stay exactly where they were.",
    "Somewhere under the snow the garden is making plans.",
    "A worm does not know it is lighting up the page.",
    "We left the window open and the moths read the newspaper.",
    "The compiler complained, the tests agreed, and the coffee went cold.",
    "There are twenty-four rows on this screen and one of them is yours.",
    "On the third day the river returned the boat, politely, to the same jetty.",
    "Quiet mornings are made of kettles, radios and the neighbour's dog.",
    "The museum of lost umbrellas opens only when it rains.",
    "He tuned the old radio until the static sounded like the sea.",
    "Two columns wide, the little dragon refused to be cut in half.",
    "Five screens of words, and not one of them needs a space.",
    "The baker's cat sleeps on the warm side of the oven door.",
    "Ships in bottles dream of very small storms.",
    "Her handwriting leaned forward as if it were late for the train.",
    "Mountains are slow waves, and we are standing on the crest of one.",
    "The library cards still smelled of the previous century.",
    "Write it down before the tide comes back for it.",
    "Every night the ferry carries the same four stars across the bay.",
    "The scarecrow wore a better hat than anyone in the village.",
    "Test the edges first; the middle usually takes care of itself.",
    "He painted the fence the colour of the morning and then the morning changed.",
    "Glyph by glyph the page filled up, and the worms came out to read it.",
    "In the last carriage of the night train, a violinist practised scales for nobody "
    "in particular, and the conductor, who had heard them every night for eleven years, "
    "punched her ticket in time with the music.",
    "A long line is just a short line that kept going, past the margin and the lamp post "
    "and the end of the street, past the bakery that closes at noon and the school whose "
    "bell is always four minutes fast, over the bridge where the anglers argue about "
    "weather, along the river until the river gave up and became the estuary, and on "
    "through the dunes and the marram grass, until it found a reason to stop somewhere "
    "near the sea, and even then it waited a while, just in case.",
    "The end of one screen is the beginning of another.",

    // French
    "Le café était froid, mais la conversation était brûlante.",
    "Où sont passées les clés ? Dans la poche du manteau d'hiver, évidemment.",
    "Les hirondelles dessinent des accents aigus sur le ciel d'été.",
    "À la fenêtre, une vieille dame compte les vélos qui passent sous la pluie.",
    "Le boulanger chante faux, mais ses croissants sont d'une justesse parfaite.",
    "Ça ne sert à rien de courir ; le train part toujours à l'heure où l'on arrive.",
    "Même le silence a une couleur quand on le regarde assez longtemps.",
    // German
    "Die Straßenbahn quietscht in jeder Kurve, als hätte sie Heimweh.",
    "Über den Dächern ziehen Wolken, die aussehen wie Schafe auf Urlaub.",
    "Mein Großvater reparierte Uhren und behauptete, die Zeit schulde ihm noch etwas.",
    "Im Flur stehen zwölf Paar Schuhe, aber niemand weiß, wem das grüne gehört.",
    "Schöne Grüße aus dem Gewächshaus: die Tomaten sind endlich rot geworden.",
    "Ein Würfel fällt vom Tisch, und plötzlich ist es Sonntagnachmittag.",
    // Spanish
    "La lluvia de agosto huele a tierra mojada y a pan recién hecho.",
    "¿Quién dejó la guitarra en el balcón? El viento ya ha aprendido tres acordes.",
    "El pescador contaba historias más largas que sus redes.",
    "Mañana pintaremos la puerta de azul, si el sol nos lo permite.",
    "Los niños persiguen a las palomas y las palomas fingen tener miedo.",
    "En la plaza, un reloj sin agujas marca siempre la hora de la siesta.",
    // Portuguese
    "O elétrico sobe a colina devagar, como quem não quer chegar.",
    "À noite, o farol conversa com os barcos em código de luzes.",
    "Não há saudade que resista a um prato de caldo verde bem quente.",
    "Ação, coração e mão: três palavras que terminam sempre juntas.",
    // Italian
    "Il gatto del fornaio dorme sul sacco di farina più morbido.",
    "Perché la pioggia cade proprio quando ho lavato la bicicletta?",
    "Là, sulla collina, c'è una casa gialla con le persiane verdi.",
    "Città vecchia, strade strette, e un profumo di basilico a ogni angolo.",
    // Polish, Czech, Slovak
    "Źdźbło trawy zgięło się pod kroplą rosy i nikt tego nie zauważył.",
    "Wczoraj pociąg spóźnił się o godzinę, ale za to przywiózł wiosnę.",
    "Żółty parasol leży w przedpokoju od zeszłej jesieni.",
    "Ve čtvrtek ráno padal sníh na střechy a kočky se dívaly z oken.",
    "Příliš mnoho knih a příliš málo polic, to je můj věčný problém.",
    "Ďaleko za horami svieti malé okno v drevenej chalupe.",
    // Turkish, Azerbaijani
    "Çay demlenirken balkondaki sardunyalar güneşe doğru eğildi.",
    "İstanbul'da vapur düdüğü, martıların şarkısına eşlik ediyor.",
    "Şemsiyemi otobüste unuttum; umarım yağmur da onu bulmaz.",
    "Güzel bir gün: ekmek sıcak, peynir taze, zeytinler parlıyor.",
    // Vietnamese
    "Trời mưa nhẹ, quán cà phê nhỏ vẫn mở cửa đến khuya.",
    "Chiếc xe đạp cũ của ông nội vẫn chạy tốt trên con đường làng.",
    "Mùa thu Hà Nội có mùi hoa sữa và tiếng rao đêm.",
    "Người bán hàng rong cười hiền, gánh đầy những trái cây chín.",
    // Nordic, Finnish, Icelandic
    "Þegar sólin sest við fjörðinn verður hafið eins og bráðið gull.",
    "Æðarfuglinn synti hægt framhjá bryggjunni í morgun.",
    "Höstens första frost målade gräsmattan vit över natten.",
    "Sjøen er stille i kveld, og måkene har gått til ro.",
    "Ærlig talt, jeg ved ikke hvorfor cyklen altid punkterer om mandagen.",
    "Sauna lämpenee hitaasti, ja järvellä kuikka huutaa kerran.",
    "Äiti leipoi pullaa, ja koko talo tuoksui kardemummalta.",
    // Hungarian, Romanian, Croatian, Baltic, Esperanto, Welsh, Albanian, Maltese
    "Árvíztűrő tükörfúrógép helyett ma csak egy öreg fúrót találtam a pincében.",
    "A Duna fölött köd ül, és a hidak lámpái sárgán pislognak.",
    "Bunica își ține rețetele într-un caiet cu colțurile îndoite.",
    "În fiecare dimineață, brutarul salută strada cu un fluier scurt.",
    "Čovjek s kišobranom čeka tramvaj koji je već otišao.",
    "Ežeras rytą buvo lygus kaip veidrodis, tik gulbė jį sudrumstė.",
    "Ziemas vakarā kamīnā sprēgā malka, un kaķis murrā.",
    "Ĉiuĵaŭde la muzikistoj ludas sur la ponto ĝis noktomezo.",
    "Mae'r glaw yn canu ar do'r capel bach ger yr afon.",
    "Në mëngjes, deti ishte aq i qetë sa mund të dëgjoje peshqit.",
    "Il-baħar illum huwa kalm u d-dgħajjes qed jistennew ir-riħ.",
    "Gaeilge: Tá an ghrian ag taitneamh ar an bhfarraige inniu.",

    // Greek
    "Ο γάτος του φούρναρη κοιμάται πάνω στο πιο ζεστό σακί.",
    "Στο λιμάνι, οι βάρκες χορεύουν αργά με το απογευματινό κύμα.",
    "Η γιαγιά μου έλεγε ότι η βροχή πλένει και τις σκέψεις.",
    "Ένα κομμάτι ψωμί, λίγο λάδι, μια ελιά· τι άλλο χρειάζεται το μεσημέρι;",
    "Ψηλά στο βουνό, το καμπαναριό μετράει τις ώρες για τα κατσίκια.",
    "Αύριο θα βάψουμε την πόρτα μπλε, σαν τη θάλασσα τον Αύγουστο.",
    "Οι λέξεις χωρίς κενά μοιάζουν με τρένο που δεν σταματά πουθενά.",
    "Ω, τι ωραίο πρωινό!",

    // Russian
    "Вечером над рекой поднимается туман, и фонари становятся мягкими.",
    "Кот сидит на подоконнике и считает снежинки, сбиваясь на седьмой.",
    "Бабушка варила варенье из крыжовника и никому не говорила рецепт.",
    "В трамвае пахло мокрыми зонтами и мандаринами.",
    "Щёлкнул замок, скрипнула дверь, и в прихожей зажёгся свет.",
    "Ёжик нёс на спине яблоко, будто это была его собственная луна.",
    "Сегодня терминал показывает двадцать четыре строки, и каждая на своём месте: "
    "в первой живёт меню, во второй прячется подсказка, в третьей кто-то забыл точку, "
    "а в самой нижней, под графиком кадров в секунду, медленно ползёт червяк, который "
    "не умеет читать, но каждую букву делает чуточку ярче, чем она была до него.",
    // Ukrainian, Bulgarian, Serbian, Belarusian
    "Їжак біжить через сад, а груші тихо падають у траву.",
    "Ґанок старої хати пам'ятає кожен дощ за сто років.",
    "Вишні цвітуть, і весь двір пахне весною.",
    "Сутринта морето беше спокойно, а чайките мълчаха.",
    "Ябълките в градината узряха по-рано тази година.",
    "Жълтият трамвай завива бавно към площада.",
    "Љубазни шофер је чекао док сви не уђу у аутобус.",
    "Ђурђевак расте у сенци старе букве.",
    "Ў лесе пахла грыбамі і даўнім дажджом.",

    // Armenian
    "Արևը մայր է մտնում սարերի հետևում, և գյուղը լռում է։",
    "Տատիկս լավաշ էր թխում թոնրի մեջ ամեն ուրբաթ։",
    "Գետի ափին մի ծեր ձկնորս երգում էր իր նավակի համար։",
    "Անձրևից հետո փողոցները փայլում են հայելու պես։",

    // Georgian
    "მზე ჩადის მთების მიღმა და სოფელი ჩუმდება.",
    "ბებიაჩემი ყოველ კვირას ხაჭაპურს აცხობდა.",
    "წვიმის შემდეგ ქუჩები სარკესავით ბრწყინავს.",
    "ძველი ტრამვაი ნელა მიდის ქალაქის ცენტრისკენ.",

    // Hebrew
    "הגשם דופק על החלון והחתול מסרב לצאת מהשמיכה.",
    "בבוקר הים היה שקט, והדייגים יצאו מוקדם.",
    "סבתא שלי אפתה עוגת תפוחים בכל יום שישי.",
    "האוטובוס איחר, אבל השקיעה הייתה שווה את ההמתנה.",
    "מילים בלי רווחים נראות כמו רכבת ארוכה.",

    // Arabic, Persian, Urdu
    "المطر يغني على سطح البيت القديم طوال الليل.",
    "في الصباح كان البحر هادئا، وخرج الصيادون باكرا.",
    "جدتي كانت تخبز الخبز في الفرن الطيني كل يوم جمعة.",
    "القطة تنام فوق كيس الطحين الدافئ عند الخباز.",
    "الكلمات بلا مسافات تبدو مثل قطار طويل لا يتوقف.",
    "باران آرام روی شیشه‌های پنجره می‌بارد.",
    "مادربزرگم همیشه چای را با هل دم می‌کرد.",
    "کوچه‌های قدیمی شهر بوی نان تازه می‌دهند.",
    "بارش کے بعد گلیاں آئینے کی طرح چمکتی ہیں۔",
    "دادی جان ہر جمعہ کو مزیدار پراٹھے بناتی تھیں۔",

    // Hindi, Marathi, Nepali (Devanagari)
    "बारिश की पहली बूंदों से मिट्टी की खुशबू पूरे आँगन में फैल गई।",
    "दादी हर शाम छत पर बैठकर तारों की कहानियाँ सुनाती थीं।",
    "रेलगाड़ी धीरे-धीरे पुल पर चढ़ी और नदी चमक उठी।",
    "बाज़ार में आम की टोकरियाँ सूरज की तरह पीली दिख रही थीं।",
    "बिना जगह के शब्द एक लंबी रेलगाड़ी जैसे लगते हैं।",
    "पावसाळ्यात डोंगर हिरवेगार होतात आणि धबधबे गाऊ लागतात.",
    "आजीने केलेले पोहे सकाळी सगळ्यांना आवडतात.",
    "हिमालयको फेदमा सानो गाउँ बिहानको घाममा चम्किन्छ।",
    "चिया पसलमा बिहानै मान्छेहरू गफ गर्न थाल्छन्।",

    // Bengali, Tamil, Telugu, Kannada, Malayalam, Gujarati, Gurmukhi, Odia, Sinhala
    "বৃষ্টির পরে গ্রামের পথে কাদা আর কদম ফুলের গন্ধ।",
    "ঠাকুমা প্রতি সন্ধ্যায় গল্প শোনাতেন প্রদীপের আলোয়।",
    "নদীর ধারে একটি ছোট নৌকা বাতাসে দুলছে।",
    "மழைக்குப் பிறகு தெருக்கள் கண்ணாடி போல மின்னுகின்றன.",
    "பாட்டி ஒவ்வொரு காலையும் கோலம் போடுவார்.",
    "கடற்கரையில் சிறுவர்கள் பட்டம் பறக்கவிட்டனர்.",
    "వర్షం తర్వాత పొలాలు పచ్చగా మెరుస్తున్నాయి.",
    "అమ్మమ్మ చేసిన పులిహోర అందరికీ ఇష్టం.",
    "ಮಳೆಯ ನಂತರ ಬೀದಿಗಳು ಕನ್ನಡಿಯಂತೆ ಹೊಳೆಯುತ್ತವೆ.",
    "ಅಜ್ಜಿ ಪ್ರತಿ ಸಂಜೆ ಕಥೆಗಳನ್ನು ಹೇಳುತ್ತಿದ್ದರು.",
    "മഴ പെയ്തപ്പോൾ മുറ്റത്തെ മണ്ണിന് നല്ല മണം.",
    "കായലിൽ ഒരു ചെറിയ വള്ളം പതുക്കെ നീങ്ങുന്നു.",
    "વરસાદ પછી ગામની શેરીઓ ચમકવા લાગી.",
    "દાદી રોજ સાંજે વાર્તાઓ કહેતાં.",
    "ਮੀਂਹ ਤੋਂ ਬਾਅਦ ਖੇਤ ਹਰੇ ਭਰੇ ਹੋ ਗਏ।",
    "ਦਾਦੀ ਜੀ ਹਰ ਸ਼ਾਮ ਕਹਾਣੀਆਂ ਸੁਣਾਉਂਦੇ ਸਨ।",
    "ବର୍ଷା ପରେ ଗାଁର ରାସ୍ତା ଚମକୁଛି।",
    "වැස්සෙන් පසු මාවත් කණ්ණාඩියක් මෙන් දිලිසෙයි.",

    // Thai, Lao, Khmer, Burmese, Tibetan
    "ฝนตกเบาๆ ร้านกาแฟเล็กๆ ยังเปิดอยู่จนดึก",
    "คุณยายทำขนมทุกเช้าวันอาทิตย์ให้หลานๆ",
    "แม่น้ำเจ้าพระยาสะท้อนแสงไฟยามค่ำคืน",
    "แมวนอนหลับอยู่บนกระสอบแป้งที่อุ่นที่สุด",
    "ຝົນຕົກເບົາໆ ໃນຕອນເຊົ້າ.",
    "ភ្លៀងធ្លាក់តិចៗនៅពេលព្រឹក។",
    "မိုးရွာပြီးနောက် လမ်းများ တောက်ပနေသည်။",
    "ཉི་མ་རི་རྒྱབ་ཏུ་ནུབ་སོང་།",

    // Ethiopic
    "ዝናቡ ከዘነበ በኋላ መንገዶቹ እንደ መስተዋት ያበራሉ።",
    "አያቴ በየእሁዱ ጠዋት ቡና ታፈላ ነበር።",
    "ድመቷ በዳቦ ቤቱ ሞቃት ከረጢት ላይ ተኝታለች።",
    "ባቡሩ ቀስ ብሎ ወደ ኮረብታው ወጣ።",

    // Korean
    "비가 그친 뒤 골목길이 거울처럼 반짝였다.",
    "할머니는 일요일마다 손주들을 위해 떡을 만드셨다.",
    "고양이는 빵집의 따뜻한 밀가루 포대 위에서 잔다.",
    "오래된 전차가 천천히 언덕을 올라간다.",
    "띄어쓰기 없는 글자는 멈추지 않는 기차 같다.",

    // Japanese
    "雨上がりの路地が鏡のように光っている。",
    "おばあちゃんは毎週日曜日にお団子を作ってくれた。",
    "パン屋の猫は、いちばん暖かい小麦粉の袋の上で眠る。",
    "古い路面電車がゆっくりと坂を上っていく。",
    "ターミナルの画面に、カタカナとひらがなが並んでいる。",
    "ｶﾀｶﾅの半角と全角のカタカナは、幅がちがう。",

    // Chinese
    "雨后的小巷像镜子一样闪闪发光。",
    "奶奶每个星期天都给孙子们包饺子。",
    "面包店的猫睡在最暖和的面粉袋上。",
    "老电车慢慢地爬上山坡。",
    "終端機的每個格子裡都有一個字。",
    "沒有空格的文字，就像一列不停的火車。",

    // Combining marks
    "Z̷̢a̴̛l̶̨g̸̕o̵͜ ̴c̷r̶e̸e̵p̴s̷ ̶d̸o̵w̴n̷ ̶t̸h̵e̴ ̷s̶c̸r̵e̴e̷n̶.",
    "e\u0301te\u0301, cafe\u0301, nai\u0308ve, re\u0301sume\u0301: the accents arrive separately.",
    "ɪnˈtɜːmɪnl̩ ˈtɛkst, ˈwɜːmz̥, ˈkʌləz ˈfeɪd̚",
    ("a\u0332n\u0332d\u0332 u\u0332n\u0332d\u0332e\u0332r\u0332l\u0332i\u0332n\u0332e\u0332d\u0332 "
     "t\u0332o\u0332o\u0332"),
    "Tiê\u0301ng Viê\u0323t vơ\u0301i dâ\u0301u ta\u0301ch rơ\u0300i.",
    "o\u0308\u0304, u\u0303\u0301, a\u030a\u0301, n\u0303\u0323: two marks on one letter.",

    // Emoji
    "🌧️☔🌈",
    "The garden today: 🌱🌿🍀🌻🌼🐝🐞🦋",
    "Breakfast 🍳🥓🥐☕ and then the train 🚆🚉",
    "👩‍💻👨‍💻🧑‍🔧👩‍🔬 build, test, repeat 🔁",
    "Waves 👋🏻👋🏼👋🏽👋🏾👋🏿 from every shore",
    "🏳️‍🌈 🏴‍☠️ 🇫🇷🇯🇵🇧🇷🇳🇬🇮🇳 flags in a row",
    "1️⃣2️⃣3️⃣ keycaps, #️⃣ and *️⃣ too",
    "🐛🐛🐛 three worms crawl past the 🍎",

    // Mixed scripts
    "Tokyo 東京, Αθήνα, Москва, القاهرة, तेल अवीव नहीं, ירושלים, Ереван Երևան.",
    "Terminal → 端末 → терминал → τερματικό → טרמינל → टर्मिनल → 터미널.",
    "π≈3.14159, e≈2.71828, √2≈1.41421, ∞ is not a number, ½ + ¼ = ¾.",
};
